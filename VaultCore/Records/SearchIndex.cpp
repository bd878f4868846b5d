#include "SearchIndex.h"

#include "Crypto/SymmetricCrypto.h"
#include "Platform/ByteBuffer.h"
#include "Platform/JsonWriter.h"
#include "Records/SearchTokenizer.h"
#include "VaultError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

constexpr QLatin1StringView postingsKey("p");
constexpr QLatin1StringView idsKey("i");

// A set of slots as bits, in which posting lists are combined without building lists.
class SlotBits {
public:
    using Slot = SearchIndex::Slot;

    explicit SlotBits(qsizetype slots)
        : words_((static_cast<std::size_t>(slots) + 63) / 64, 0), limit_(slots) {}

    bool contains(Slot s) const {
        return s >= 0 && s < limit_ && (words_[static_cast<std::size_t>(s) / 64] >> (s % 64)) & 1;
    }
    // Adds a slot of the range; true when it was not there yet.
    bool insert(Slot s) {
        if (s < 0 || s >= limit_)
            return false;
        std::uint64_t& word = words_[static_cast<std::size_t>(s) / 64];
        const std::uint64_t bit = std::uint64_t(1) << (s % 64);
        const bool added = !(word & bit);
        word |= bit;
        return added;
    }
    template <typename Visit>
    void forEach(const Visit& visit) const {
        for (std::size_t at = 0; at < words_.size(); ++at)
            for (std::uint64_t bits = words_[at]; bits; bits &= bits - 1)
                visit(static_cast<Slot>(at * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    }

private:
    std::vector<std::uint64_t> words_;
    qsizetype limit_;
};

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
            idChanged(s);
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
        PostingList& list = *it;
        const auto at = std::lower_bound(list.begin(), list.end(), s);
        if (at != list.end() && *at == s) {
            list.erase(at);
            if (list.isEmpty()) {
                it = postings_.erase(it);
                ++removedWords_;
                continue;
            }
        }
        ++it;
    }
}

void SearchIndex::index(const QString& id, const QString& text) {
    removePostings(id);
    const Slot s = slot(id);
    for (const QString& token : SearchTokenizer::tokens(text)) {
        auto found = postings_.find(token);
        if (found == postings_.end()) {
            postings_.insert(token, PostingList{s});
            newWords_.push_back(token);
            continue;
        }
        // New items take the next slot, so the common case appends; a reused slot goes in its place.
        PostingList& list = *found;
        if (list.isEmpty() || list.constLast() < s)
            list.append(s);
        else if (const auto at = std::lower_bound(list.begin(), list.end(), s); *at != s)
            list.insert(at, s);
    }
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
        idChanged(s);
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

void SearchIndex::refreshWordTable() const {
    if (!newWords_.empty()) {
        std::sort(newWords_.begin(), newWords_.end());
        const auto middle = static_cast<std::ptrdiff_t>(sortedWords_.size());
        sortedWords_.insert(sortedWords_.end(), std::make_move_iterator(newWords_.begin()),
                            std::make_move_iterator(newWords_.end()));
        newWords_.clear();
        std::inplace_merge(sortedWords_.begin(), sortedWords_.begin() + middle, sortedWords_.end());
        // A word removed and given a set again is in the table twice.
        sortedWords_.erase(std::unique(sortedWords_.begin(), sortedWords_.end()), sortedWords_.end());
    }
    if (removedWords_ > sortedWords_.size() / 2) {
        std::erase_if(sortedWords_, [&](const QString& word) { return !postings_.contains(word); });
        removedWords_ = 0;
    }
}

QStringList SearchIndex::query(const QString& text) const {
    const QStringList words = SearchTokenizer::tokens(text);
    if (words.isEmpty())
        return {};

    // Every word but the last must be there exactly: the slots of all of them, as bits. No posting list is
    // copied.
    std::optional<SlotBits> allowed;
    for (qsizetype w = 0; w + 1 < words.size(); ++w) {
        const auto found = postings_.constFind(words.at(w));
        if (found == postings_.cend())
            return {};
        SlotBits narrowed(ids_.size());
        std::size_t count = 0;
        for (const Slot s : *found)
            if (!allowed || allowed->contains(s))
                count += narrowed.insert(s);
        if (count == 0)
            return {};
        allowed = std::move(narrowed);
    }

    // The last word may still be being typed: every word it begins counts. Those words are one run of the
    // sorted table.
    refreshWordTable();
    const QString& prefix = words.constLast();
    SlotBits matching(ids_.size());
    std::size_t count = 0;
    for (auto it = std::lower_bound(sortedWords_.cbegin(), sortedWords_.cend(), prefix);
         it != sortedWords_.cend() && it->startsWith(prefix); ++it) {
        const auto found = postings_.constFind(*it);
        if (found == postings_.cend())
            continue; // removed since the table was sorted
        for (const Slot s : *found)
            if (!allowed || allowed->contains(s))
                count += matching.insert(s);
    }
    // Each slot holds a different id, so the list holds each once; it shares the ids' text, where a set
    // would hash every one of them (tens of thousands for a common word).
    QStringList result;
    result.reserve(static_cast<qsizetype>(count));
    matching.forEach([&](Slot s) {
        if (const std::optional<QString>& id = ids_.at(s))
            result.append(*id);
    });
    return result;
}

void SearchIndex::refreshIdsText() const {
    const qsizetype kept = std::min(idsTextSlots_, ids_.size());
    idsText_.truncate(kept == 0 ? 0 : idsTextEnds_[std::size_t(kept - 1)]);
    idsTextEnds_.resize(std::size_t(kept));
    invalidIdSlots_.erase(invalidIdSlots_.lower_bound(Slot(kept)), invalidIdSlots_.end());
    idsTextSlots_ = ids_.size();
    if (kept == ids_.size())
        return;
    // The rest as one array, whose elements then follow those kept.
    ByteBuffer buffer;
    JsonWriter writer(buffer);
    writer.beginArray();
    std::vector<std::size_t> ends;
    ends.reserve(std::size_t(ids_.size() - kept));
    for (qsizetype s = kept; s < ids_.size(); ++s) {
        const std::optional<QString>& id = ids_.at(s);
        if (id) {
            // The writer would silently replace an unpaired surrogate, and the id read back would differ.
            if (!id->isValidUtf16())
                invalidIdSlots_.insert(Slot(s));
            writer.value(*id);
        } else {
            writer.null();
        }
        ends.push_back(writer.end());
    }
    // After the opening bracket; a comma joins them to those kept.
    if (kept > 0)
        idsText_.append(',');
    const qsizetype base = idsText_.size() - 1;
    idsText_.append(reinterpret_cast<const char*>(buffer.data()) + 1, qsizetype(writer.end()) - 1);
    for (const std::size_t end : ends)
        idsTextEnds_.push_back(base + qsizetype(end));
}

void SearchIndex::writeJson(JsonWriter& writer) const {
    refreshIdsText();
    if (!invalidIdSlots_.empty()) {
        throw VaultError::storageFailure(
            QStringLiteral("Could not encode search index: the item id in slot %1 is not valid Unicode text.")
                .arg(*invalidIdSlots_.begin()));
    }
    writer.beginObject();
    writer.key(postingsKey);
    writer.beginObject();
    for (auto it = postings_.cbegin(); it != postings_.cend(); ++it) {
        writer.key(QStringView(it.key()));
        writer.beginArray();
        for (const Slot s : it.value())
            writer.value(static_cast<std::int64_t>(s));
        writer.endArray();
    }
    writer.endObject();
    writer.key(idsKey);
    writer.arrayOfWritten(std::string_view(idsText_.constData(), std::size_t(idsText_.size())));
    writer.endObject();
}

QByteArray SearchIndex::toJson() const {
    return JsonWriter::compact([&](JsonWriter& writer) { writeJson(writer); });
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
            PostingList live;
            for (const QJsonValue& element : it.value().toArray()) {
                const Slot s = slotNumber(element);
                // A slot that holds no item would give its words to whichever item takes it next.
                if (s >= 0 && s < index.ids_.size() && index.ids_.at(s))
                    live.append(s);
            }
            // Stored in no particular order, and a slot may be listed twice.
            std::sort(live.begin(), live.end());
            live.erase(std::unique(live.begin(), live.end()), live.end());
            if (!live.isEmpty()) {
                index.postings_.insert(token, std::move(live));
                index.newWords_.push_back(token);
            }
        }
    }
    return index;
}

QByteArray SearchIndex::sealed(const SymmetricKey& key) const {
    QByteArray box;
    seal(key, [&](const std::uint8_t* bytes, std::size_t length) {
        box = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(length));
    });
    return box;
}

void SearchIndex::seal(const SymmetricKey& key, const BoxConsumer& consume) const {
    static std::mutex mutex;
    static ByteBuffer memory;
    const std::lock_guard lock(mutex);
    // The JSON is written behind the room for the nonce and sealed where it lies; the words come from the
    // user's documents, so the plaintext is wiped should anything fail.
    std::size_t end = SymmetricCrypto::nonceLength;
    try {
        JsonWriter writer(memory, end);
        writeJson(writer);
        // Taken before the room for the tag is made, which may move the buffer under the writer.
        end = writer.end();
        memory.reserve(end + SymmetricCrypto::tagLength, end);
        SymmetricCrypto::sealInto(memory.data() + SymmetricCrypto::nonceLength,
                                  end - SymmetricCrypto::nonceLength, key, {}, memory.data());
    } catch (...) {
        memory.wipe(memory.capacity());
        throw;
    }
    consume(memory.data(), end + SymmetricCrypto::tagLength);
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
