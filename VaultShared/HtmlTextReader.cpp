/*
 * Turns markup into plain text in one forward pass, without building a tree. The loop in run()
 * looks at the character at pos_ and hands tags to markup(), character references to reference(),
 * and the rest to space() or text(). Block boundaries, and whitespace outside pre, are only noted
 * as pending; text() writes them just before the next visible character, so runs of them collapse
 * and none trail at the end. The tag handlers change that pending state, the count of open pre
 * elements and the head flag, or jump over a whole body.
 */
#include "HtmlTextReader.h"

#include "TextCap.h"

#include <QHash>
#include <QSet>

namespace {

// Built once, at the first call, and shared afterwards. Keys keep their case, because "Dagger" and
// "dagger" or "Eacute" and "eacute" are different characters.
const QHash<QString, char32_t>& namedReferences() {
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t;
        // The Latin-1 references, in code order from U+00A0.
        static const char* const latin1Names[] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
            "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
            "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
            "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
            "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
            "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
            "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
            "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
            "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
            "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
            "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
        };
        // The code comes from the position alone: "nbsp" gets 0xA0, "iexcl" 0xA1, and so on to
        // "yuml" at 0xFF. Adding, dropping or moving a name in the list would shift the value of
        // every name after it.
        char32_t code = 0xA0;
        for (const char* name : latin1Names)
            t.insert(QString::fromLatin1(name), code++);
        const std::pair<const char*, char32_t> others[] = {
            {"quot", 0x22},     {"amp", 0x26},      {"lt", 0x3C},      {"gt", 0x3E},
            {"apos", 0x27},     {"OElig", 0x152},   {"oelig", 0x153},  {"Scaron", 0x160},
            {"scaron", 0x161},  {"Yuml", 0x178},    {"fnof", 0x192},   {"circ", 0x2C6},
            {"tilde", 0x2DC},   {"ensp", 0x2002},   {"emsp", 0x2003},  {"thinsp", 0x2009},
            {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},   {"rlm", 0x200F},
            {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018}, {"rsquo", 0x2019},
            {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"bdquo", 0x201E},
            {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},  {"hellip", 0x2026},
            {"permil", 0x2030}, {"prime", 0x2032},  {"Prime", 0x2033}, {"lsaquo", 0x2039},
            {"rsaquo", 0x203A}, {"oline", 0x203E},  {"euro", 0x20AC},  {"trade", 0x2122},
            {"larr", 0x2190},   {"uarr", 0x2191},   {"rarr", 0x2192},  {"darr", 0x2193},
            {"harr", 0x2194},   {"minus", 0x2212},  {"le", 0x2264},    {"ge", 0x2265},
            {"ne", 0x2260},     {"infin", 0x221E},
        };
        for (const auto& [name, value] : others)
            t.insert(QString::fromLatin1(name), value);
        return t;
    }();
    return table;
}

// Names are in lower case, to match what tagName() returns. Tags that are not listed add nothing
// to the output, so "<b>a</b>c" reads "ac", while table cells, being listed, each start a new
// line. "br" is absent because startTag() writes its line feed itself.
const QSet<QString>& blockElements() {
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char* name :
             {"address", "article", "aside",   "blockquote", "body",  "caption",  "center",     "dd",
              "details", "dialog",  "div",     "dl",         "dt",    "fieldset", "figcaption", "figure",
              "footer",  "form",    "h1",      "h2",         "h3",    "h4",       "h5",         "h6",
              "header",  "hr",      "html",    "legend",     "li",    "main",     "nav",        "ol",
              "p",       "pre",     "section", "summary",    "table", "tbody",    "td",         "tfoot",
              "th",      "thead",   "tr",      "ul"})
            s.insert(QString::fromLatin1(name));
        return s;
    }();
    return set;
}

// Elements whose body is never shown as text.
bool isSkippedBody(const QString& name) {
    return name == u"script" || name == u"style" || name == u"template" || name == u"noscript";
}

// Elements that may stand in a document's head; any other one begins the body.
bool isHeadElement(const QString& name) {
    return name == u"title" || name == u"meta" || name == u"link" || name == u"base" || name == u"style" ||
           name == u"script" || name == u"noscript" || name == u"template";
}

// A "<" that no such character follows is ordinary text, which keeps "a < b" and "<3" intact.
bool isNameStart(QChar c) {
    return c.isLetter() || c == u'_' || c == u':';
}
bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u':' || c == u'-' || c == u'.';
}
// The no-break space is not included, so it reaches text() and is kept instead of being collapsed.
bool isHtmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

class Reader {
public:
    Reader(QStringView input, qsizetype maximum) : in_(input), cap_(maximum) {}

    // Every branch moves pos_ forward by at least one character, which is what ends the loop. The
    // cap is tested between steps, so one step may still add several characters.
    QString run() {
        while (pos_ < in_.size() && !cap_.isFull(out_)) {
            const QChar c = in_[pos_];
            if (c == u'<') {
                markup();
            } else if (c == u'&') {
                reference();
            } else if (isHtmlSpace(c)) {
                space(c);
                ++pos_;
            } else {
                text(c);
                ++pos_;
            }
        }
        return out_;
    }

private:
    // Writes one visible character, preceded by whatever separator is pending. A break wins over a
    // space, so "a <p> b" gives "a", a line feed and "b" with no stray blanks.
    void text(QChar c) {
        if (pendingBreak_ && !out_.isEmpty())
            out_ += u'\n';
        else if (pendingSpace_ && !out_.isEmpty())
            out_ += u' ';
        pendingBreak_ = false;
        pendingSpace_ = false;
        out_ += c;
    }

    void space(QChar c) {
        if (preDepth_ > 0) {
            if (c == u'\r') {
                out_ += u'\n';
                // A carriage return and line feed pair counts as one line end. Only the first of
                // the two is stepped over here; the caller's own increment takes the other.
                if (pos_ + 1 < in_.size() && in_[pos_ + 1] == u'\n')
                    ++pos_;
            } else {
                out_ += c;
            }
            pendingBreak_ = false;
            pendingSpace_ = false;
            return;
        }
        // A space next to a line end or at the very start would be invisible, so it is not even
        // noted.
        if (!pendingBreak_ && !out_.isEmpty() && !out_.endsWith(u'\n'))
            pendingSpace_ = true;
    }

    // Only asks for a break, so several block tags in a row, as in "</li></ul><p>", yield a single
    // line feed.
    void lineBreak() {
        pendingSpace_ = false;
        if (!out_.isEmpty() && !out_.endsWith(u'\n'))
            pendingBreak_ = true;
    }

    void reference() {
        // "&" followed by a name or number and an optional ";"; anything else is a literal ampersand.
        qsizetype p = pos_ + 1;
        char32_t value = 0;
        bool valid = false;
        if (p < in_.size() && in_[p] == u'#') {
            ++p;
            int base = 10;
            if (p < in_.size() && (in_[p] == u'x' || in_[p] == u'X')) {
                base = 16;
                ++p;
            }
            const qsizetype digitsStart = p;
            quint64 number = 0;
            while (p < in_.size()) {
                const char16_t u = in_[p].unicode();
                int digit = -1;
                if (u >= u'0' && u <= u'9')
                    digit = u - u'0';
                else if (base == 16 && u >= u'a' && u <= u'f')
                    digit = u - u'a' + 10;
                else if (base == 16 && u >= u'A' && u <= u'F')
                    digit = u - u'A' + 10;
                if (digit < 0)
                    break;
                // Clamping at every digit keeps the product far from overflow however many digits
                // follow. The clamp value lies one above the last code point, so a number that is
                // too large is still recognised as such below.
                number = std::min<quint64>(number * base + digit, 0x110000);
                ++p;
            }
            // At least one digit is required; "&#;" and "&#x;" stay literal text. Zero, surrogates
            // and numbers beyond Unicode become U+FFFD, as a lone surrogate would make the output
            // malformed.
            if (p > digitsStart) {
                valid = true;
                const bool surrogate = number >= 0xD800 && number <= 0xDFFF;
                value = (number == 0 || surrogate || number > 0x10FFFF) ? 0xFFFD : char32_t(number);
            }
        } else {
            const qsizetype nameStart = p;
            // Takes the longest run of ASCII letters and digits, up to 32, and looks it up whole:
            // "&copy2" is searched as "copy2", not found, and left as written.
            while (p < in_.size() && p - nameStart < 32 && in_[p].isLetterOrNumber() &&
                   in_[p].unicode() < 0x80)
                ++p;
            const auto found = namedReferences().constFind(in_.sliced(nameStart, p - nameStart).toString());
            if (found != namedReferences().constEnd()) {
                valid = true;
                value = *found;
            }
        }
        // Consumes just the ampersand; the characters scanned after it are read again by the main
        // loop as normal input.
        if (!valid) {
            text(u'&');
            ++pos_;
            return;
        }
        if (p < in_.size() && in_[p] == u';')
            ++p;
        pos_ = p;
        // A code point above U+FFFF becomes two UTF-16 units, hence the loop. Decoded characters
        // go straight to text(), so "&lt;" can never open a tag and "&#32;" is not collapsed.
        const QString decoded = QString::fromUcs4(&value, 1);
        for (QChar c : decoded)
            text(c);
    }

    // Skips to just past `terminator`, or to the end.
    void skipPast(QStringView terminator) {
        const qsizetype found = in_.indexOf(terminator, pos_);
        pos_ = found < 0 ? in_.size() : found + terminator.size();
    }

    // Dispatches on what follows "<". The longer prefixes are tested first, since "<!--" and
    // "<![CDATA[" also begin with "<!".
    void markup() {
        const QStringView rest = in_.sliced(pos_);
        if (rest.startsWith(u"<!--")) {
            pos_ += 4;
            skipPast(u"-->");
        } else if (rest.startsWith(u"<![CDATA[")) {
            pos_ += 9;
            const qsizetype end = in_.indexOf(u"]]>", pos_);
            const qsizetype stop = end < 0 ? in_.size() : end;
            // Character data has no tags or references, so "<" and "&" are copied as they are. It
            // has its own cap test because the loop in run() does not turn while a section is
            // being read.
            while (pos_ < stop && !cap_.isFull(out_)) {
                const QChar c = in_[pos_];
                isHtmlSpace(c) ? space(c) : text(c);
                ++pos_;
            }
            pos_ = end < 0 ? in_.size() : end + 3;
        } else if (rest.startsWith(u"<!")) {
            declaration();
        } else if (rest.startsWith(u"<?")) {
            pos_ += 2;
            skipPast(u"?>");
        } else if (rest.size() > 2 && rest[1] == u'/' && isNameStart(rest[2])) {
            pos_ += 2;
            endTag(tagName());
            skipTagRest();
        } else if (rest.size() > 1 && isNameStart(rest[1])) {
            pos_ += 1;
            const QString name = tagName();
            // The attributes must be skipped before startTag() runs, because skipRawBody()
            // searches from pos_ and has to begin behind the tag's ">".
            const bool selfClosing = skipTagRest();
            startTag(name, selfClosing);
        } else {
            text(u'<');
            ++pos_;
        }
    }

    // A document-type or entity declaration, with an internal subset in brackets; declared entities are
    // deliberately forgotten, so no reference to one is ever expanded.
    void declaration() {
        pos_ += 2;
        int bracketDepth = 0;
        QChar quote;
        // In <!DOCTYPE a [<!ENTITY b "c>d">]> the first ">" is inside quotes and the second at
        // bracket depth 1, so both are passed over; the last one, back at depth 0, ends the
        // declaration.
        while (pos_ < in_.size()) {
            const QChar c = in_[pos_++];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'[') {
                ++bracketDepth;
            } else if (c == u']') {
                bracketDepth = std::max(0, bracketDepth - 1);
            } else if (c == u'>' && bracketDepth == 0) {
                return;
            }
        }
    }

    QString tagName() {
        const qsizetype start = pos_;
        while (pos_ < in_.size() && isNameChar(in_[pos_]))
            ++pos_;
        return in_.sliced(start, pos_ - start).toString().toLower();
    }

    // Skips the attributes to just past ">"; true when the tag closed itself with "/>".
    bool skipTagRest() {
        QChar quote;
        bool slash = false;
        while (pos_ < in_.size()) {
            const QChar c = in_[pos_++];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                return slash;
            }
            // Holds only for the character just read, so the slash must stand directly before ">".
            // A slash inside a quoted value does not count, and a ">" there does not end the tag.
            slash = quote.isNull() && c == u'/';
        }
        return slash;
    }

    void startTag(const QString& name, bool selfClosing) {
        if (name == u"head") {
            inHead_ = !selfClosing;
            return;
        }
        // Covers documents that never close their head: the first element that cannot stand there
        // ends it.
        if (inHead_ && !isHeadElement(name))
            inHead_ = false;
        if (isSkippedBody(name) && !selfClosing) {
            skipRawBody(name);
            return;
        }
        // Only the document's title in the head is dropped; a title element elsewhere, such as in
        // an embedded drawing, keeps its text.
        if (name == u"title" && inHead_ && !selfClosing) {
            skipRawBody(name);
            return;
        }
        // Written at once rather than left pending, so that two in a row give an empty line. It
        // also takes the place of a break already pending.
        if (name == u"br") {
            pendingSpace_ = false;
            pendingBreak_ = false;
            out_ += u'\n';
            return;
        }
        if (blockElements().contains(name)) {
            lineBreak();
            if (name == u"pre" && !selfClosing)
                ++preDepth_;
        }
    }

    void endTag(const QString& name) {
        if (name == u"head") {
            inHead_ = false;
            return;
        }
        if (blockElements().contains(name)) {
            lineBreak();
            // The guard keeps a stray "</pre>" from driving the depth below zero.
            if (name == u"pre" && preDepth_ > 0)
                --preDepth_;
        }
    }

    // Script and style bodies end only at their own end tag, whatever they hold.
    void skipRawBody(const QString& name) {
        const QString closing = QStringLiteral("</") + name;
        while (pos_ < in_.size()) {
            const qsizetype found = in_.indexOf(closing, pos_, Qt::CaseInsensitive);
            if (found < 0) {
                pos_ = in_.size();
                return;
            }
            pos_ = found + closing.size();
            // The match must end the name: for "script", "</scripts>" is passed over and the
            // search goes on. Without any closing tag the rest of the document is skipped.
            if (pos_ >= in_.size() || !isNameChar(in_[pos_])) {
                skipTagRest();
                return;
            }
        }
    }

    // A view, not a copy: the document's characters must outlive the reader.
    QStringView in_;
    TextCap cap_;
    QString out_;
    qsizetype pos_ = 0;
    // A count rather than a flag, so whitespace stays literal until the outermost pre closes.
    int preDepth_ = 0;
    bool inHead_ = false;
    bool pendingSpace_ = false;
    bool pendingBreak_ = false;
};

} // namespace

namespace HtmlTextReader {

QString read(QStringView document, qsizetype maximumCharacters) {
    return Reader(document, maximumCharacters).run();
}

} // namespace HtmlTextReader
