#include "RtfTextReader.h"

#include "TextCap.h"
#include "TextDecoding.h"

#include <QSet>

#include <vector>

namespace {

// Destinations whose contents are not document text.
const QSet<QByteArray>& skippedDestinations() {
    // Names are matched with their case and without the backslash. A destination missing here is
    // read as text unless \* marks it.
    static const QSet<QByteArray> set = {
        "fonttbl",
        "colortbl",
        "stylesheet",
        "info",
        "pict",
        "object",
        "objdata",
        "header",
        "headerl",
        "headerr",
        "headerf",
        "footer",
        "footerl",
        "footerr",
        "footerf",
        "fldinst",
        "themedata",
        "colorschememapping",
        "datastore",
        "xmlnstbl",
        "listtable",
        "listoverridetable",
        "rsidtbl",
        "generator",
        "latentstyles",
        "pgdsctbl",
        "filetbl",
        "revtbl",
        "mmathPr",
        "bkmkstart",
        "bkmkend",
        "private",
        "userprops",
        "docvar",
        "nonshppict",
        "sp",
        "sn",
        "sv",
        "expandedcolortbl",
        "xe",
        "tc",
        "fontemb",
        "fontfile",
        "passwordhash",
        "wgrffmtfilter",
    };
    return set;
}

struct GroupState {
    bool skipped = false;
    int unicodeSkip = 1; // characters that stand in for each \uN in readers without Unicode
};

// Deeper nesting than any word processor writes; beyond it groups are only counted, so that a file of
// nothing but "{" costs no memory per byte.
constexpr std::size_t maximumGroupDepth = 256;

class Reader {
public:
    // in_ is a view, so the bytes must outlive the Reader. The state is not reset, so run serves
    // one call.
    Reader(QByteArrayView input, qsizetype maximum) : in_(input), cap_(maximum) {}

    QString run() {
        // The state outside the document's group. The first opening brace adds a second entry, and
        // run ends when a closing brace leaves only this one.
        groups_.push_back(GroupState{});
        while (pos_ < in_.size() && !cap_.isFull(out_)) {
            const char c = in_[pos_++];
            switch (c) {
            case '{':
                if (groups_.size() < maximumGroupDepth) {
                    groups_.push_back(groups_.back());
                } else {
                    // Its text is not read: the state it would change belongs to the innermost kept group.
                    if (uncountedGroups_++ == 0)
                        groups_.push_back(GroupState{true, group().unicodeSkip});
                }
                break;
            case '}':
                // Closes a group that was only counted. With 256 states kept, three more opening
                // braces add one skipped state and a count of 3; the first two closing braces
                // lower the count to 1 and the third removes the state.
                if (uncountedGroups_ > 1) {
                    --uncountedGroups_;
                    break;
                }
                uncountedGroups_ = 0;
                groups_.pop_back();
                pendingSkip_ = 0;
                if (groups_.size() <= 1)
                    return out_; // the document's own group has closed
                break;
            case '\\':
                control();
                break;
            // Raw line breaks are layout of the file, not of the text; paragraphs come as control
            // words.
            case '\r':
            case '\n':
                break;
            default:
                character(byteCharacter(static_cast<unsigned char>(c)));
                break;
            }
        }
        // Reached when the input ends early or the cap is full: the text so far is the result.
        return out_;
    }

private:
    GroupState& group() { return groups_.back(); }

    // Bytes from 0x80 up are read as Mac Roman under code page 10000 and as Windows-1252 under any
    // other number.
    char16_t byteCharacter(unsigned char byte) const {
        if (byte < 0x80)
            return byte;
        return codePage_ == 10000 ? TextDecoding::macRomanCharacter(byte)
                                  : TextDecoding::windows1252Character(byte);
    }

    // A character of the text, unless it is one of the stand-ins after \uN.
    void character(char16_t c) {
        if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
        }
        emit(c);
    }

    void emit(char16_t c) {
        if (!group().skipped)
            out_ += QChar(c);
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    static int hexValue(char c) {
        if (isDigit(c))
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    void control() {
        if (pos_ >= in_.size())
            return;
        const char c = in_[pos_];
        if (!isLetter(c)) {
            ++pos_;
            symbol(c);
            return;
        }
        const qsizetype start = pos_;
        while (pos_ < in_.size() && isLetter(in_[pos_]) && pos_ - start < 32)
            ++pos_;
        const QByteArray word = in_.sliced(start, pos_ - start).toByteArray();
        bool hasParameter = false;
        bool negative = false;
        qint64 parameter = 0;
        // A minus sign belongs to the parameter only if a digit follows; otherwise it stays in the
        // text.
        if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && isDigit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        const qsizetype digitsStart = pos_;
        // Ten digits at most, which qint64 holds without overflow.
        while (pos_ < in_.size() && isDigit(in_[pos_]) && pos_ - digitsStart < 10) {
            parameter = parameter * 10 + (in_[pos_] - '0');
            ++pos_;
        }
        hasParameter = pos_ > digitsStart;
        if (negative)
            parameter = -parameter;
        // One space ends the control word and is not text; a second one is.
        if (pos_ < in_.size() && in_[pos_] == ' ')
            ++pos_;
        controlWord(word, hasParameter, parameter);
    }

    void symbol(char c) {
        switch (c) {
        case '\'': {
            if (pos_ + 1 < in_.size()) {
                const int high = hexValue(in_[pos_]);
                const int low = hexValue(in_[pos_ + 1]);
                // \'92 gives 9 * 16 + 2 = 146, the right single quote in Windows-1252. Without two
                // hex digits nothing more is consumed, and what follows is read as text.
                if (high >= 0 && low >= 0) {
                    pos_ += 2;
                    character(byteCharacter(static_cast<unsigned char>(high * 16 + low)));
                }
            }
            break;
        }
        case '\\':
        case '{':
        case '}':
            character(static_cast<unsigned char>(c));
            break;
        case '~':
            character(0x00A0);
            break;
        case '_':
            character(0x2011);
            break;
        case '*':
            // Marks a destination that a reader which does not know it skips; we know none of them.
            group().skipped = true;
            break;
        // A backslash before a line break starts a new paragraph. Of a CR LF pair the LF is left
        // to run, which drops it, so one line break comes out.
        case '\r':
        case '\n':
            paragraph();
            break;
        case '-': // an optional hyphen
        default:
            break;
        }
    }

    void paragraph() {
        pendingSkip_ = 0;
        emit(u'\n');
    }

    void controlWord(const QByteArray& word, bool hasParameter, qint64 parameter) {
        if (skippedDestinations().contains(word)) {
            group().skipped = true;
            return;
        }
        if (word == "u" && hasParameter) {
            // The value is a signed 16-bit number; surrogate pairs come as two of them.
            const auto unit = static_cast<char16_t>(parameter < 0 ? parameter + 65536 : parameter);
            pendingSkip_ = 0;
            emit(unit);
            pendingSkip_ = group().unicodeSkip;
            return;
        }
        pendingSkip_ = 0;
        if (word == "uc") {
            group().unicodeSkip = hasParameter ? static_cast<int>(std::clamp<qint64>(parameter, 0, 16)) : 1;
        } else if (word == "bin") {
            // Binary data of the given length follows; it is never text.
            const qint64 length = hasParameter ? std::max<qint64>(parameter, 0) : 0;
            // Steps over the data, which may contain braces and backslashes, and stops at the end
            // of the input if the length claims more.
            pos_ += std::min<qint64>(length, in_.size() - pos_);
        } else if (word == "ansicpg" && hasParameter) {
            codePage_ = static_cast<int>(parameter);
        } else if (word == "mac") {
            codePage_ = 10000;
        } else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
            emit(u'\n');
        } else if (word == "tab" || word == "cell") {
            emit(u'\t');
        } else if (word == "emdash") {
            emit(0x2014);
        } else if (word == "endash") {
            emit(0x2013);
        } else if (word == "bullet") {
            emit(0x2022);
        } else if (word == "lquote") {
            emit(0x2018);
        } else if (word == "rquote") {
            emit(0x2019);
        } else if (word == "ldblquote") {
            emit(0x201C);
        } else if (word == "rdblquote") {
            emit(0x201D);
        } else if (word == "emspace") {
            emit(0x2003);
        } else if (word == "enspace") {
            emit(0x2002);
        } else if (word == "qmspace") {
            emit(0x2005);
        }
    }

    QByteArrayView in_;
    TextCap cap_;
    QString out_;
    std::vector<GroupState> groups_;
    std::size_t uncountedGroups_ = 0; // open groups beyond the deepest kept one, the first of them kept
    qsizetype pos_ = 0;
    int pendingSkip_ = 0;
    int codePage_ = 1252;
};

} // namespace

namespace RtfTextReader {

std::optional<QString> read(QByteArrayView document, qsizetype maximumCharacters) {
    // No version number is required after \rtf, and a document cut short still gives the text it
    // has.
    if (!document.startsWith("{\\rtf"))
        return std::nullopt;
    return Reader(document, maximumCharacters).run();
}

} // namespace RtfTextReader
