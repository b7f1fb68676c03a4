#include "wrapped_text.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <array>

namespace wrapped_text {
namespace {

// Advances of the characters met so far; Latin-1 ones in an array, the rest hashed.
class Advances {
public:
    explicit Advances(const QFontMetricsF& metrics) : metrics_(metrics) { latin1_.fill(-1); }

    // The advance of the character at text[i], counting a surrogate pair at its first unit
    // and nothing at its second.
    qreal At(const QString& text, qsizetype i) {
        const char16_t unit = text[i].unicode();
        if (unit < latin1_.size()) {
            qreal& advance = latin1_[unit];
            if (advance < 0) {
                advance = metrics_.horizontalAdvance(QChar(unit));
            }
            return advance;
        }
        if (QChar::isLowSurrogate(unit)) {
            return 0;
        }
        const bool pair = QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                          QChar::isLowSurrogate(text[i + 1].unicode());
        const char32_t key = pair ? QChar::surrogateToUcs4(unit, text[i + 1].unicode()) : unit;
        auto found = others_.constFind(key);
        if (found == others_.cend()) {
            found = others_.insert(key, metrics_.horizontalAdvance(text.mid(i, pair ? 2 : 1)));
        }
        return *found;
    }

private:
    const QFontMetricsF& metrics_;
    std::array<qreal, 256> latin1_;
    QHash<char32_t, qreal> others_;
};

bool BreaksAfter(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Whether a line may end before text[i]: not inside a surrogate pair or before a mark.
bool MayBreakBefore(const QString& text, qsizetype i) {
    return !text[i].isLowSurrogate() && !text[i].isMark();
}

class Wrapper {
public:
    Wrapper(const QFontMetricsF& metrics, qreal width)
        : advances_(metrics), width_(width), indentWidth_(metrics.horizontalAdvance(kIndent)) {}

    // Adds one line of the text, [begin, end) of text, as display lines.
    void AddLine(const QString& text, qsizetype begin, qsizetype end) {
        bool continuation = false;
        do {
            const qreal room = continuation ? width_ - indentWidth_ : width_;
            const qsizetype cut = LineEnd(text, begin, end, room);
            Emit(text, begin, cut, continuation);
            begin = cut;
            continuation = true;
        } while (begin < end);
    }

    Lines Take() { return std::move(lines_); }

private:
    // Where the display line that starts at begin ends: after the last break opportunity
    // that fits in room, or, for a word wider than room, at the last character that fits
    // (at least one).
    qsizetype LineEnd(const QString& text, qsizetype begin, qsizetype end, qreal room) {
        qreal used = 0;
        qsizetype lastBreak = -1;
        for (qsizetype i = begin; i < end; ++i) {
            const QChar c = text[i];
            used += advances_.At(text, i);
            // Spaces may hang past the edge: they end the line and are not seen there.
            if (used > room && i > begin && c != QLatin1Char(' ')) {
                if (lastBreak > begin) {
                    return lastBreak;
                }
                qsizetype cut = i;
                while (cut > begin + 1 && !MayBreakBefore(text, cut)) {
                    --cut;
                }
                return cut;
            }
            if (BreaksAfter(c)) {
                lastBreak = i + 1;
            }
        }
        return end;
    }

    void Emit(const QString& text, qsizetype begin, qsizetype end, bool continuation) {
        if (!lines_.continues.empty()) {
            lines_.text += QLatin1Char('\n');
        }
        qreal width = 0;
        if (continuation) {
            lines_.text += kIndent;
            width = indentWidth_;
        }
        lines_.text += QStringView(text).sliced(begin, end - begin);
        qsizetype visibleEnd = end;
        while (visibleEnd > begin && text[visibleEnd - 1] == QLatin1Char(' ')) {
            --visibleEnd;
        }
        for (qsizetype i = begin; i < visibleEnd; ++i) {
            width += advances_.At(text, i);
        }
        lines_.widest = std::max(lines_.widest, width);
        lines_.continues.push_back(continuation);
    }

    Advances advances_;
    qreal width_;
    qreal indentWidth_;
    Lines lines_;
};

}  // namespace

Lines Wrap(const QString& text, const QFontMetricsF& metrics, qreal width) {
    Wrapper wrapper(metrics, width);
    qsizetype begin = 0;
    for (;;) {
        qsizetype end = begin;
        while (end < text.size() && text[end] != QLatin1Char('\r') &&
               text[end] != QLatin1Char('\n')) {
            ++end;
        }
        wrapper.AddLine(text, begin, end);
        if (end == text.size()) {
            break;
        }
        const bool crLf = text[end] == QLatin1Char('\r') && end + 1 < text.size() &&
                          text[end + 1] == QLatin1Char('\n');
        begin = end + (crLf ? 2 : 1);
    }
    return wrapper.Take();
}

QString Unwrap(const QStringList& pieces, const std::vector<bool>& continues, int firstStart) {
    QString joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const int start = i == 0 ? firstStart : 0;
        QStringView piece = pieces[i];
        if (continues[static_cast<std::size_t>(i)]) {
            const qsizetype indentLeft = std::max<qsizetype>(0, kIndent.size() - start);
            piece = piece.sliced(std::min(indentLeft, piece.size()));
        } else if (i > 0) {
            joined += QLatin1Char('\n');
        }
        joined += piece;
    }
    return joined;
}

}  // namespace wrapped_text
