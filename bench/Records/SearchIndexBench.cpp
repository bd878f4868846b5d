// Measures the content search index on a synthetic library and prints each figure beside the floor it is
// bounded by, measured in the same run: a query's prefix match against one pass over the distinct words,
// a removal against one pass over the posting sets, sealing against AES-GCM over the same JSON bytes.
// Usage: searchindex_bench [items, default 100000] [words per item, default 400]
#include "Crypto/SymmetricCrypto.h"
#include "Records/SearchIndex.h"

#include <QRandomGenerator>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QString randomWord(QRandomGenerator& random) {
    QString word;
    const int length = 4 + static_cast<int>(random.bounded(7));
    for (int i = 0; i < length; ++i)
        word += QChar(u'a' + static_cast<char16_t>(random.bounded(26)));
    return word;
}

// Word ranks with a Zipf-like distribution, as in natural text.
class ZipfPicker {
public:
    ZipfPicker(int size, QRandomGenerator& random) : random_(random) {
        cumulative_.reserve(size);
        double total = 0;
        for (int rank = 1; rank <= size; ++rank) {
            total += 1.0 / rank;
            cumulative_.push_back(total);
        }
    }
    int next() {
        const double target = random_.generateDouble() * cumulative_.back();
        return static_cast<int>(std::lower_bound(cumulative_.begin(), cumulative_.end(), target) -
                                cumulative_.begin());
    }

private:
    QRandomGenerator& random_;
    std::vector<double> cumulative_;
};

} // namespace

int main(int argc, char** argv) {
    const int itemCount = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int wordsPerItem = argc > 2 ? std::atoi(argv[2]) : 400;
    const int vocabularySize = 60000;
    QRandomGenerator random(7);

    QStringList vocabulary;
    for (int i = 0; i < vocabularySize; ++i)
        vocabulary.append(randomWord(random));
    ZipfPicker picker(vocabularySize, random);

    std::vector<QString> texts;
    texts.reserve(itemCount);
    for (int n = 0; n < itemCount; ++n) {
        QStringList words;
        for (int w = 0; w < wordsPerItem; ++w)
            words.append(vocabulary.at(picker.next()));
        texts.push_back(words.join(u' '));
    }
    auto idOf = [](int n) {
        return QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 16, QChar(u'0'));
    };

    SearchIndex index;
    auto start = Clock::now();
    for (int n = 0; n < itemCount; ++n)
        index.index(idOf(n), texts[n]);
    const double buildSeconds = secondsSince(start);
    std::printf("library: %d items, %d words each, %lld distinct words\n", itemCount, wordsPerItem,
                static_cast<long long>(index.tokenCount()));
    std::printf("index:   %.0f items/s (%.1f us per item)\n", itemCount / buildSeconds,
                buildSeconds / itemCount * 1e6);

    // Queries: two common words matched exactly and a prefix of a rarer one.
    const int queryCount = 200;
    QStringList queries;
    for (int q = 0; q < queryCount; ++q) {
        const QString last = vocabulary.at(picker.next());
        queries.append(vocabulary.at(random.bounded(20)) + u' ' + vocabulary.at(random.bounded(50)) + u' ' +
                       last.left(3));
    }
    qint64 matches = 0;
    start = Clock::now();
    for (const QString& query : queries)
        matches += index.query(query).size();
    const double querySeconds = secondsSince(start) / queryCount;

    qint64 prefixHits = 0;
    start = Clock::now();
    for (const QString& query : queries) {
        const QString prefix = query.section(u' ', -1);
        for (auto it = index.postings().cbegin(); it != index.postings().cend(); ++it)
            prefixHits += it.key().startsWith(prefix);
    }
    const double scanSeconds = secondsSince(start) / queryCount;
    std::printf("query (a keystroke): %.2f ms per query (%lld matches each on average; goal <= 4 ms); floor, "
                "one pass over the words: %.2f ms; ratio %.2f\n",
                querySeconds * 1e3, static_cast<long long>(matches / queryCount), scanSeconds * 1e3,
                querySeconds / scanSeconds);

    // Removal against one pass over every posting set.
    const int removeCount = std::min(100, itemCount);
    qint64 found = 0;
    start = Clock::now();
    for (int r = 0; r < removeCount; ++r) {
        for (auto it = index.postings().cbegin(); it != index.postings().cend(); ++it)
            found += it.value().constFirst() <= r;
    }
    const double visitSeconds = secondsSince(start) / removeCount;
    start = Clock::now();
    for (int r = 0; r < removeCount; ++r)
        index.remove(idOf(r));
    const double removeSeconds = secondsSince(start) / removeCount;
    // The count is printed so that the floor's pass cannot be optimised away.
    std::printf("remove:  %.1f us per item; floor, one pass over the posting sets: %.1f us (%lld sets begin "
                "at or below the slot); ratio %.2f\n",
                removeSeconds * 1e6, visitSeconds * 1e6, static_cast<long long>(found / removeCount),
                removeSeconds / visitSeconds);

    // The stored form, through the platform's JSON tree: slow on a large index, so measured on smaller ones.
    if (itemCount > 20000) {
        std::printf("stored:  not measured above 20,000 items (search_bench 20000 measures it)\n");
        return found + prefixHits >= 0 ? 0 : 1;
    }
    const SymmetricKey key = SymmetricKey::fromByteArray(QByteArray(32, '\x5a'));
    start = Clock::now();
    const QByteArray box = index.sealed(key);
    const double sealSeconds = secondsSince(start);
    start = Clock::now();
    const SearchIndex opened = SearchIndex::open(box, key);
    const double openSeconds = secondsSince(start);
    QByteArray json = index.toJson();
    start = Clock::now();
    const QByteArray plainBox = SymmetricCrypto::seal(json, key);
    const double gcmSeconds = secondsSince(start);
    SymmetricCrypto::wipe(json);
    std::printf("stored:  %.1f MiB; seal %.0f ms, open %.0f ms; floor, AES-GCM over the same bytes: %.1f ms; "
                "read back %s\n",
                box.size() / 1048576.0, sealSeconds * 1e3, openSeconds * 1e3, gcmSeconds * 1e3,
                opened == index ? "equal" : "DIFFERENT");
    return (opened == index && plainBox.size() == box.size() && found + prefixHits >= 0) ? 0 : 1;
}
