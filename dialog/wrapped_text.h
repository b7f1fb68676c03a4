// Long texts broken into display lines for the message box, computed once from
// per-character advances so that a listing of 100,000 entries or a value of 300 KB is
// laid out in a few milliseconds instead of by the text engine line by line.
//
// A line of the text breaks after a space, '/' or '\' where it can, and inside a word only
// where the word alone is wider than the line. The continuation lines of a line are
// indented, so that only the text's own lines start at the left edge.
#pragma once

#include <QFontMetricsF>
#include <QString>
#include <vector>

namespace wrapped_text {

struct Lines {
    // The display lines joined by '\n'. A continuation line starts with `indent`; a line
    // broken at a space keeps the space at its end. Joining a continuation line to the
    // line before without its indent gives back the text's line.
    QString text;
    // One entry per display line: whether it continues the line before.
    std::vector<bool> continues;
    // The widest display line, trailing spaces left out, in pixels.
    qreal widest = 0;
};

// The indent of continuation lines.
inline const QString kIndent = QStringLiteral("    ");

// Breaks text, whose lines end in CR LF, LF or CR, into lines at most width pixels wide
// in the font of metrics.
Lines Wrap(const QString& text, const QFontMetricsF& metrics, qreal width);

// Joins pieces of consecutive display lines back into the text's lines: a continuation
// line's piece loses what it holds of the indent and joins the piece before, any other
// piece starts a new line after '\n'. Every piece starts at the start of its display line
// except the first, which starts firstStart characters into it.
QString Unwrap(const QStringList& pieces, const std::vector<bool>& continues, int firstStart);

}  // namespace wrapped_text
