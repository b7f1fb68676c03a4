#include "message_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cassert>
#include <cmath>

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

int WrapWidth(const QFontMetrics& metrics, const QRect& screen) {
    return std::min(kWrapColumns * metrics.averageCharWidth(), screen.width() / 2);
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

QTextEdit* MakeTextView(QWidget* box, const QString& text) {
    auto* view = new QTextEdit(box);
    view->setObjectName(QStringLiteral("messageText"));
    view->setReadOnly(true);
    view->setUndoRedoEnabled(false);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The text sits on the box's own background, as a label's would.
    QPalette palette = view->palette();
    palette.setBrush(QPalette::Base, palette.brush(QPalette::Window));
    view->setPalette(palette);
    view->setPlainText(text);
    return view;
}

// The width of the text's longest line, unwrapped, with the document's margins.
int NaturalWidth(const QTextEdit& view) {
    const QFontMetrics metrics(view.font());
    int widest = 0;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        widest = std::max(widest, metrics.horizontalAdvance(block.text()));
    }
    return widest + 2 * static_cast<int>(std::ceil(view.document()->documentMargin()));
}

// The height of the view's text laid out width wide, measured on a copy so that the
// view's own lazy layout does not answer with a stale width.
int TextHeight(const QTextEdit& view, int width) {
    const std::unique_ptr<QTextDocument> copy(view.document()->clone());
    copy->setTextWidth(width);
    return static_cast<int>(std::ceil(copy->size().height()));
}

// Sizes the view to its text laid out at most wrapWidth wide, and at most maxHeight high
// with a vertical scroll bar beyond that.
void FitTextView(QTextEdit& view, int minWidth, int wrapWidth, int maxHeight) {
    const int width = std::clamp(NaturalWidth(view), minWidth, std::max(minWidth, wrapWidth));
    const int height = TextHeight(view, width);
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
    auto* layout = new QVBoxLayout(box.get());
    layout->setSizeConstraint(QLayout::SetFixedSize);

    QTextEdit* view = MakeTextView(box.get(), text);
    const QRect screen = AvailableScreen(parent);
    const QMargins margins = layout->contentsMargins();
    const int minWidth = MinimumBoxWidth(box->font()) - margins.left() - margins.right();
    FitTextView(*view, minWidth, WrapWidth(QFontMetrics(box->font()), screen),
                MaxTextHeight(screen));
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
    box->exec();
    if (parent != nullptr && parent->isVisible()) {
        parent->activateWindow();
    }
}

}  // namespace message_box
