#include "IndexRangeDecoder.h"

#include "Platform/ByteBuffer.h"
#include "Platform/JsonDecodeError.h"
#include "Platform/LargePages.h"
#include "Platform/ParallelParts.h"
#include "Platform/SimdJsonReader.h"
#include "Records/RecordDecoding.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using simdjson::SIMDJSON_PADDING;

// Below this a document is parsed at once: cutting it would cost more than it saves.
constexpr std::size_t rangedFrom = std::size_t(1) << 20;

// A range is parsed inside a list of its own, one level less deep than its records lie in the document. Its
// parser allows one level less, so that it refuses a record that the whole document would refuse for its
// depth.
constexpr std::size_t rangeDepth = simdjson::DEFAULT_MAX_DEPTH - 1;

// The document as VaultIndex::writeJson writes it: the items follow the schema version, the folders follow
// the items.
constexpr std::string_view documentHead = R"({"schemaVersion":)";
constexpr std::string_view numberCharacters = "0123456789+-.eE";
constexpr std::string_view itemsHead = R"(,"items":[)";
constexpr std::string_view itemsTail = R"(],"folders":[)";
// Where an item begins after another. An item version begins with its id as well, but its salt follows.
constexpr std::string_view nextItem = R"(},{"id":")";
constexpr std::size_t idLength = 36;
constexpr std::string_view afterId = R"(","originalName":)";

struct Span {
    std::size_t begin;
    std::size_t end;
};

struct Layout {
    std::size_t open;  // the "[" of the items
    std::size_t close; // their "]"
    std::vector<Span> ranges;
};

// Where the cut for the range that begins at or after `from` falls: the comma before the next item.
std::size_t cutFrom(std::string_view items, std::size_t from) {
    for (std::size_t at = items.find(nextItem, from); at != std::string_view::npos;
         at = items.find(nextItem, at + 1)) {
        const std::size_t after = at + nextItem.size() + idLength;
        if (after <= items.size() && items.substr(after, afterId.size()) == afterId)
            return at + 1;
    }
    return std::string_view::npos;
}

std::optional<Layout> layoutOf(std::string_view json, int ranges) {
    if (!json.starts_with(documentHead))
        return std::nullopt;
    std::size_t at = documentHead.size();
    while (at < json.size() && numberCharacters.find(json[at]) != std::string_view::npos)
        ++at;
    if (json.substr(at, itemsHead.size()) != itemsHead)
        return std::nullopt;
    Layout layout{at + itemsHead.size() - 1, json.rfind(itemsTail), {}};
    if (layout.close == std::string_view::npos || layout.close <= layout.open + 1)
        return std::nullopt;
    const std::string_view items = json.substr(0, layout.close);
    const std::size_t first = layout.open + 1;
    std::size_t begin = first;
    for (int k = 1; k < ranges; ++k) {
        const std::size_t target = first + (layout.close - first) * static_cast<std::size_t>(k) / ranges;
        const std::size_t cut = cutFrom(items, std::max(begin, target));
        if (cut == std::string_view::npos)
            break;
        layout.ranges.push_back({begin, cut});
        begin = cut + 1;
    }
    layout.ranges.push_back({begin, layout.close});
    return layout;
}

// Whether a part failed on the data, so that the document is read again as one; any other fault is thrown.
bool failedOnData(const std::vector<std::exception_ptr>& failures) {
    for (const std::exception_ptr& failure : failures) {
        if (!failure)
            continue;
        try {
            std::rethrow_exception(failure);
        } catch (const JsonDecodeError&) {
            return true;
        }
    }
    return false;
}

// Runs `wipe` when the scope ends, however it ends.
template <typename Wipe>
class WipeAtEnd {
public:
    explicit WipeAtEnd(Wipe wipe) : wipe_(std::move(wipe)) {}
    ~WipeAtEnd() { wipe_(); }
    WipeAtEnd(const WipeAtEnd&) = delete;
    WipeAtEnd& operator=(const WipeAtEnd&) = delete;

private:
    Wipe wipe_;
};

// One parsed document in kept memory: its text, copied with room for the parser's padding, and the parser.
struct Parsed {
    ByteBuffer text;
    simdjson::dom::parser parser;
    std::size_t length = 0; // of the document last parsed, until it is wiped

    // Copies the pieces one after the other as the document's text and parses it.
    simdjson::dom::element parse(std::initializer_list<std::string_view> pieces) {
        std::size_t size = 0;
        for (const std::string_view piece : pieces)
            size += piece.size();
        text.reserve(size + SIMDJSON_PADDING);
        length = size;
        std::uint8_t* out = text.data();
        for (const std::string_view piece : pieces) {
            std::memcpy(out, piece.data(), piece.size());
            out += piece.size();
        }
        std::memset(out, 0, SIMDJSON_PADDING);
        return SimdJsonReader::parse(parser, reinterpret_cast<const char*>(text.data()), size);
    }

    void wipe() {
        if (length == 0)
            return;
        SimdJsonReader::wipeDocument(parser, length);
        text.wipe(length);
        length = 0;
    }
};

struct Range : Parsed {
    std::vector<simdjson::dom::element> records;
};

// Whether the range's parser is made for the depth of a range.
bool parserForRange(Range& range) {
    return (range.parser.implementation && range.parser.max_depth() == rangeDepth) ||
           range.parser.allocate(SIMDJSON_PADDING, rangeDepth) == simdjson::SUCCESS;
}

void parseRange(Range& range, std::string_view items) {
    // A parser that cannot be made for the smaller depth fails here, or makes itself for the usual one.
    if (!parserForRange(range))
        throw JsonDecodeError(QStringLiteral("No parser for a range of items"));
    const simdjson::dom::element root = range.parse({"[", items, "]"});
    if (range.parser.max_depth() != rangeDepth)
        throw JsonDecodeError(QStringLiteral("No parser for a range of items"));
    range.records.clear();
    for (const simdjson::dom::element record : SimdJsonReader::arrayValue(root, QLatin1StringView("items")))
        range.records.push_back(record);
    // The cuts never make an empty range, but the reading is sound only without one: it would let "[a,,b]"
    // or "[a,]" through.
    if (range.records.empty())
        throw JsonDecodeError(QStringLiteral("An empty range of items"));
}

} // namespace

struct IndexRangeDecoder::Memory {
    // The whole document, or it with no items.
    Parsed document;
    std::vector<std::unique_ptr<Range>> ranges;

    std::optional<VaultIndex> decodeInRanges(std::string_view json, const Layout& layout,
                                             const VaultFolder::Clock& clock);

    Range& range(int k) {
        while (ranges.size() <= static_cast<std::size_t>(k))
            ranges.push_back(std::make_unique<Range>());
        return *ranges[static_cast<std::size_t>(k)];
    }
};

IndexRangeDecoder::IndexRangeDecoder() : memory_(std::make_unique<Memory>()) {}

IndexRangeDecoder::~IndexRangeDecoder() = default;

int IndexRangeDecoder::rangesFor(std::size_t length) {
    return length < rangedFrom ? 1 : ParallelParts::threads();
}

std::size_t IndexRangeDecoder::recordHeapFor(std::size_t length) {
    // Measured at 100,000 items: the texts in UTF-16 and the records'
    // lists take about twice the bytes of their JSON.
    return 2 * length;
}

std::size_t IndexRangeDecoder::callerHeapFor(std::size_t length, int ranges) {
    // A record takes some 400 bytes of JSON and more.
    constexpr std::size_t leastRecord = 400;
    return recordHeapFor(length / static_cast<std::size_t>(std::max(ranges, 1))) +
           length / leastRecord * sizeof(VaultItem);
}

void IndexRangeDecoder::prepare(std::size_t length, int ranges, const std::function<bool()>& stopped) {
    if (ranges <= 1 || length < rangedFrom)
        return;
    // The cuts fall at the first item past an even share, so a range can be longer than its share by a
    // record; the brackets around it add two bytes.
    const std::size_t share = length / static_cast<std::size_t>(ranges);
    const std::size_t longest = share + share / 16 + 2;
    const auto goOn = [&] { return !stopped || !stopped(); };
    for (int k = 0; k < ranges; ++k)
        memory_->range(k);
    (void)ParallelParts::run(ranges, [&](int k) {
        Range& range = memory_->range(k);
        if (goOn() && parserForRange(range))
            SimdJsonReader::prepare(range.parser, longest);
        if (goOn())
            range.text.reserve(longest + SIMDJSON_PADDING);
        if (goOn()) {
            LargePages::HeapReserve records(recordHeapFor(share));
            records.populate();
        }
    });
}

VaultIndex IndexRangeDecoder::decode(const char* json, std::size_t length, int ranges,
                                     const VaultFolder::Clock& clock) {
    const std::string_view text(json, length);
    if (ranges > 1) {
        if (const auto layout = layoutOf(text, ranges)) {
            if (auto index = memory_->decodeInRanges(text, *layout, clock))
                return std::move(*index);
        }
    }
    // Parsed where it lies, in the caller's padding.
    simdjson::dom::parser& parser = memory_->document.parser;
    const WipeAtEnd wipe([&] { SimdJsonReader::wipeDocument(parser, length); });
    return RecordDecoding::index(SimdJsonReader::parseObject(parser, json, length), clock);
}

std::optional<VaultIndex> IndexRangeDecoder::Memory::decodeInRanges(std::string_view json,
                                                                    const Layout& layout,
                                                                    const VaultFolder::Clock& clock) {
    const int parts = static_cast<int>(layout.ranges.size());
    for (int k = 0; k < parts; ++k)
        range(k);
    const WipeAtEnd wipe([&] {
        document.wipe();
        for (int k = 0; k < parts; ++k) {
            range(k).wipe();
            range(k).records.clear();
        }
    });

    if (failedOnData(ParallelParts::run(parts, [&](int k) {
            const Span span = layout.ranges[static_cast<std::size_t>(k)];
            parseRange(range(k), json.substr(span.begin, span.end - span.begin));
        })))
        return std::nullopt;

    VaultIndex index;
    try {
        // The document with its items' brackets closed on nothing.
        index = RecordDecoding::index(
            document.parse({json.substr(0, layout.open + 1), json.substr(layout.close)}), clock);
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }

    std::vector<qsizetype> offsets{0};
    for (int k = 0; k < parts; ++k)
        offsets.push_back(offsets.back() + static_cast<qsizetype>(range(k).records.size()));
    VaultItem* built = RecordDecoding::makeItems(index.items, offsets.back());
    if (failedOnData(ParallelParts::run(parts, [&](int k) {
            RecordDecoding::TextPool pool;
            const std::vector<simdjson::dom::element>& records = range(k).records;
            VaultItem* out = built + offsets[static_cast<std::size_t>(k)];
            for (const simdjson::dom::element record : records)
                *out++ = RecordDecoding::item(record, &pool);
        })))
        return std::nullopt;
    return index;
}
