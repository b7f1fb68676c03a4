#include "message_box.h"

#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "dialog_font.h"
#include "wrapped_text.h"

namespace message_box {
namespace {

Recorder* activeRecorder = nullptr;

// Lines of about this many characters read well; half the screen bounds it on small ones.
constexpr int kWrapColumns = 70;
// A window manager's title bar holds, beside the caption, its buttons and borders.
constexpr int kTitleBarButtonsRoom = 160;

QRect AvailableScreen(const QWidget* parent) {
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

qreal WrapWidth(const QFontMetricsF& metrics, const QRect& screen) {
    return std::min(kWrapColumns * metrics.averageCharWidth(), screen.width() / 2.0);
}

// The share of the screen's height that the text may take before it scrolls.
int MaxTextHeight(const QRect& screen) {
    return screen.height() * 3 / 5;
}

// Title fonts are often bold and larger than the text's: leave room for one and a half
// times the caption's width in the text's bold font.
int MinimumBoxWidth(const QFont& font) {
    QFont title(font);
    title.setBold(true);
    return QFontMetrics(title).horizontalAdvance(QString::fromLatin1(kCaption)) * 3 / 2 +
           kTitleBarButtonsRoom;
}

// The end of the first count lines of text from `from` on: the offset of the '\n' after
// them, or the text's end.
qsizetype EndOfLines(const QString& text, qsizetype from, int count) {
    qsizetype at = from;
    for (int line = 0; line < count; ++line) {
        at = text.indexOf(QLatin1Char('\n'), at + 1);
        if (at < 0) {
            return text.size();
        }
    }
    return at;
}

// The message's text, wrapped by wrapped_text and shown line for line; a copy gives back
// the text's own lines. A text editor takes a few microseconds per line, so a long text
// goes in as a screenful first and the rest a chunk at a time once the box is up.
class MessageTextView final : public QPlainTextEdit {
public:
    MessageTextView(QWidget* parent, wrapped_text::Lines lines)
        : QPlainTextEdit(parent),
          text_(std::move(lines.text)),
          continues_(std::move(lines.continues)) {
        setObjectName(QStringLiteral("messageText"));
        setReadOnly(true);
        setUndoRedoEnabled(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QPlainTextEdit::NoWrap);
        // The text sits on the box's own background, as a label's would.
        QPalette palette = this->palette();
        palette.setBrush(QPalette::Base, palette.brush(QPalette::Window));
        setPalette(palette);
        loaded_ = EndOfLines(text_, -1, kFirstLines);
        setPlainText(text_.left(loaded_));
        connect(&loadTimer_, &QTimer::timeout, this, &MessageTextView::LoadMore);
        if (loaded_ < text_.size()) {
            loadTimer_.start(0);
        }
    }

protected:
    QMimeData* createMimeDataFromSelection() const override {
        const QTextCursor cursor = textCursor();
        const QTextBlock first = document()->findBlock(cursor.selectionStart());
        const QTextBlock last = document()->findBlock(cursor.selectionEnd());
        QStringList pieces;
        std::vector<bool> continues;
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            const int from = std::max(cursor.selectionStart() - block.position(), 0);
            const int to = std::min(cursor.selectionEnd() - block.position(), block.length() - 1);
            pieces << block.text().mid(from, to - from);
            continues.push_back(continues_[static_cast<std::size_t>(block.blockNumber())]);
            if (block == last) {
                break;
            }
        }
        auto* data = new QMimeData;
        data->setText(
            wrapped_text::Unwrap(pieces, continues, cursor.selectionStart() - first.position()));
        return data;
    }

private:
    static constexpr int kFirstLines = 300;
    static constexpr int kLinesPerChunk = 4000;

    void LoadMore() {
        const qsizetype end = EndOfLines(text_, loaded_, kLinesPerChunk);
        QTextCursor atEnd(document());
        atEnd.movePosition(QTextCursor::End);
        atEnd.insertText(QStringView(text_).sliced(loaded_, end - loaded_).toString());
        loaded_ = end;
        if (loaded_ == text_.size()) {
            loadTimer_.stop();
            text_.clear();
        }
    }

    QString text_;
    qsizetype loaded_ = 0;
    QTimer loadTimer_;
    std::vector<bool> continues_;
};

// Sizes the view to its lines, at least minWidth wide, and at most maxHeight high with a
// vertical scroll bar beyond that. Lines are never wider than the wrap width they were
// made for; a space's width is left for a line's last glyph to overhang.
void FitTextView(QPlainTextEdit& view, qreal widest, int lineCount, int minWidth, int maxHeight) {
    const QFontMetricsF metrics(view.font());
    const qreal margins = 2 * view.document()->documentMargin();
    const int width = std::max(
        minWidth, static_cast<int>(std::ceil(widest + metrics.horizontalAdvance(' ') + margins)));
    // The text editor lays lines out at whole pixels and counts the last one visible only
    // with a pixel to spare below it.
    const int height = lineCount * static_cast<int>(std::ceil(metrics.lineSpacing())) +
                       static_cast<int>(std::ceil(margins)) + 2;
    if (height <= maxHeight) {
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setFixedSize(width, height);
    } else {
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.setFixedSize(width + view.verticalScrollBar()->sizeHint().width(), maxHeight);
    }
}

}  // namespace

Recorder::Recorder() {
    assert(activeRecorder == nullptr);
    activeRecorder = this;
}

Recorder::~Recorder() {
    activeRecorder = nullptr;
}

std::unique_ptr<QDialog> Create(QWidget* parent, const QString& text) {
    auto box = std::make_unique<QDialog>(parent);
    box->setWindowTitle(QString::fromLatin1(kCaption));
    box->setFont(dialog_font::DialogFont());
    // Screen readers say a dialog's description when it opens: the outcome, whole.
    box->setAccessibleDescription(text);
    auto* layout = new QVBoxLayout(box.get());
    layout->setSizeConstraint(QLayout::SetFixedSize);

    const QRect screen = AvailableScreen(parent);
    const QFontMetricsF metrics(box->font());
    wrapped_text::Lines lines = wrapped_text::Wrap(text, metrics, WrapWidth(metrics, screen));
    const qreal widest = lines.widest;
    const int lineCount = static_cast<int>(lines.continues.size());
    auto* view = new MessageTextView(box.get(), std::move(lines));
    const QMargins margins = layout->contentsMargins();
    const int minWidth = MinimumBoxWidth(box->font()) - margins.left() - margins.right();
    FitTextView(*view, widest, lineCount, minWidth, MaxTextHeight(screen));
    layout->addWidget(view);

    auto* buttons = new QDialogButtonBox(box.get());
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setIcon(QIcon());
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, box.get(), &QDialog::accept);
    layout->addWidget(buttons);
    ok->setFocus(Qt::OtherFocusReason);
    return box;
}

void Show(QWidget* parent, const QString& text) {
    if (activeRecorder != nullptr) {
        activeRecorder->texts_.append(text);
        if (activeRecorder->onShow) {
            activeRecorder->onShow(text);
        }
        return;
    }
    const std::unique_ptr<QDialog> box = Create(parent, text);
    // Without a window manager a new window gets the keyboard only when it asks for it.
    QTimer::singleShot(0, box.get(), [shown = box.get()] { shown->activateWindow(); });
    // A box shown in the middle of an operation (the module's own messages) is not busy.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    box->exec();
    if (busy) {
        QGuiApplication::restoreOverrideCursor();
    }
    if (parent != nullptr && parent->isVisible()) {
        parent->activateWindow();
    }
}

}  // namespace message_box
