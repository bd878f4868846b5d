#include "SearchIndex.h"

#include "Crypto/SymmetricCrypto.h"
#include "Platform/OrderedJson.h"
#include "Records/SearchTokenizer.h"
#include "VaultError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

const QString postingsKey = QStringLiteral("p");
const QString idsKey = QStringLiteral("i");

[[noreturn]] void undecodable() {
    throw VaultError(VaultError::Case::integrityCheckFailed);
}

SearchIndex::Slot slotNumber(const QJsonValue& value) {
    if (!value.isDouble())
        undecodable();
    const double number = value.toDouble();
    if (number != std::floor(number) || number < std::numeric_limits<SearchIndex::Slot>::min() ||
        number > std::numeric_limits<SearchIndex::Slot>::max())
        undecodable();
    return static_cast<SearchIndex::Slot>(number);
}

// An absent or null key reads as empty; any other value must have the expected type.
bool present(const QJsonValue& value, bool hasExpectedType) {
    if (value.isUndefined() || value.isNull())
        return false;
    if (!hasExpectedType)
        undecodable();
    return true;
}

} // namespace

QStringList SearchIndex::tokens(const QString& text) {
    return SearchTokenizer::tokens(text);
}

SearchIndex::Slot SearchIndex::slot(const QString& id) {
    if (const auto found = slots_.constFind(id); found != slots_.cend())
        return *found;
    if (!freeSlots_.isEmpty()) {
        const Slot s = freeSlots_.takeLast();
        if (s >= 0 && s < ids_.size()) {
            ids_[s] = id;
            slots_.insert(id, s);
            return s;
        }
    }
    const auto s = static_cast<Slot>(ids_.size());
    ids_.append(id);
    slots_.insert(id, s);
    return s;
}

void SearchIndex::removePostings(const QString& id) {
    const auto found = slots_.constFind(id);
    if (found == slots_.cend())
        return;
    const Slot s = *found;
    for (auto it = postings_.begin(); it != postings_.end();) {
        if (it->remove(s) && it->isEmpty())
            it = postings_.erase(it);
        else
            ++it;
    }
}

void SearchIndex::index(const QString& id, const QString& text) {
    removePostings(id);
    const Slot s = slot(id);
    for (const QString& token : SearchTokenizer::tokens(text))
        postings_[token].insert(s);
}

SearchIndex::Slot SearchIndex::markIndexed(const QString& id) {
    removePostings(id);
    return slot(id);
}

void SearchIndex::remove(const QString& id) {
    removePostings(id);
    const auto found = slots_.constFind(id);
    if (found == slots_.cend())
        return;
    const Slot s = *found;
    slots_.erase(found);
    if (s >= 0 && s < ids_.size()) {
        ids_[s].reset();
        freeSlots_.append(s);
    }
}

void SearchIndex::retain(const QSet<QString>& only) {
    // Ascending slot order, so the slots freed here are reused highest first like any others.
    QStringList leaving;
    for (const std::optional<QString>& id : std::as_const(ids_)) {
        if (id && !only.contains(*id))
            leaving.append(*id);
    }
    for (const QString& id : std::as_const(leaving))
        remove(id);
}

QSet<QString> SearchIndex::query(const QString& text) const {
    const QStringList words = SearchTokenizer::tokens(text);
    if (words.isEmpty())
        return {};
    QSet<Slot> running;
    for (qsizetype w = 0; w < words.size(); ++w) {
        const QString& word = words.at(w);
        if (w + 1 < words.size()) {
            const auto found = postings_.constFind(word);
            if (found == postings_.cend())
                return {};
            if (w == 0)
                running = *found;
            else
                running.intersect(*found);
        } else {
            // The last word may still be being typed: every word it begins counts.
            QSet<Slot> matching;
            for (auto it = postings_.cbegin(); it != postings_.cend(); ++it) {
                if (!it.key().startsWith(word))
                    continue;
                if (w == 0) {
                    matching.unite(it.value());
                } else {
                    for (const Slot s : it.value()) {
                        if (running.contains(s))
                            matching.insert(s);
                    }
                }
            }
            running = std::move(matching);
        }
        if (running.isEmpty())
            return {};
    }
    QSet<QString> result;
    result.reserve(running.size());
    for (const Slot s : std::as_const(running)) {
        if (s >= 0 && s < ids_.size() && ids_.at(s))
            result.insert(*ids_.at(s));
    }
    return result;
}

QByteArray SearchIndex::toJson() const {
    for (qsizetype s = 0; s < ids_.size(); ++s) {
        // The writer would silently replace an unpaired surrogate, and the id read back would differ.
        if (ids_.at(s) && !ids_.at(s)->isValidUtf16()) {
            throw VaultError::storageFailure(
                QStringLiteral(
                    "Could not encode search index: the item id in slot %1 is not valid Unicode text.")
                    .arg(s));
        }
    }
    OrderedJson postings = OrderedJson::object();
    for (auto it = postings_.cbegin(); it != postings_.cend(); ++it) {
        OrderedJson::Array slotNumbers;
        slotNumbers.reserve(static_cast<std::size_t>(it.value().size()));
        for (const Slot s : it.value())
            slotNumbers.emplace_back(static_cast<std::int64_t>(s));
        postings.add(it.key(), OrderedJson(std::move(slotNumbers)));
    }
    OrderedJson ids = OrderedJson::array();
    for (const std::optional<QString>& id : ids_)
        ids.append(id ? OrderedJson(*id) : OrderedJson());
    OrderedJson root = OrderedJson::object();
    root.add(postingsKey, std::move(postings));
    root.add(idsKey, std::move(ids));
    return root.serialize(OrderedJson::Style::Compact);
}

SearchIndex SearchIndex::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        undecodable();
    const QJsonObject root = document.object();
    SearchIndex index;

    const QJsonValue idsValue = root.value(idsKey);
    if (present(idsValue, idsValue.isArray())) {
        const QJsonArray array = idsValue.toArray();
        if (array.size() > std::numeric_limits<Slot>::max())
            undecodable();
        index.ids_.reserve(array.size());
        for (const QJsonValue& element : array) {
            if (element.isNull()) {
                index.ids_.append(std::nullopt);
            } else if (element.isString() && element.toString().isValidUtf16()) {
                index.ids_.append(element.toString());
            } else {
                undecodable();
            }
        }
    }
    // An id listed twice keeps its later slot. The earlier one becomes free, so it can neither answer a
    // query for an item that was removed nor hand its words to the next item given that slot.
    for (qsizetype s = 0; s < index.ids_.size(); ++s) {
        if (index.ids_.at(s))
            index.slots_.insert(*index.ids_.at(s), static_cast<Slot>(s));
    }
    for (qsizetype s = 0; s < index.ids_.size(); ++s) {
        std::optional<QString>& id = index.ids_[s];
        if (id && index.slots_.value(*id) != s)
            id.reset();
        if (!id)
            index.freeSlots_.append(static_cast<Slot>(s));
    }

    const QJsonValue postingsValue = root.value(postingsKey);
    if (present(postingsValue, postingsValue.isObject())) {
        const QJsonObject object = postingsValue.toObject();
        index.postings_.reserve(object.size());
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QString token = it.key();
            if (!it.value().isArray() || !token.isValidUtf16())
                undecodable();
            QSet<Slot> live;
            for (const QJsonValue& element : it.value().toArray()) {
                const Slot s = slotNumber(element);
                // A slot that holds no item would give its words to whichever item takes it next.
                if (s >= 0 && s < index.ids_.size() && index.ids_.at(s))
                    live.insert(s);
            }
            if (!live.isEmpty())
                index.postings_.insert(token, std::move(live));
        }
    }
    return index;
}

QByteArray SearchIndex::sealed(const SymmetricKey& key) const {
    QByteArray json = toJson();
    // The words come from the user's documents: the plaintext is wiped even when sealing fails.
    struct Wipe {
        QByteArray& bytes;
        ~Wipe() { SymmetricCrypto::wipe(bytes); }
    } wipe{json};
    return SymmetricCrypto::seal(json, key);
}

SearchIndex SearchIndex::open(const QByteArray& box, const SymmetricKey& key) {
    QByteArray json = SymmetricCrypto::open(box, key);
    struct Wipe {
        QByteArray& bytes;
        ~Wipe() { SymmetricCrypto::wipe(bytes); }
    } wipe{json};
    return fromJson(json);
}

bool SearchIndex::operator==(const SearchIndex& other) const {
    return postings_ == other.postings_ && ids_ == other.ids_ && slots_ == other.slots_ &&
           freeSlots_ == other.freeSlots_;
}
