#include "message_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cassert>
#include <climits>

namespace message_box {
namespace {

Recorder* activeRecorder = nullptr;

// QMessageBox wraps its text at about this width (half the screen, at most 500 pixels).
int WrapWidth(const QRect& screen) {
    return std::min(screen.width() / 2, 500);
}

// The share of the screen's height that the text may take before it scrolls.
int MaxTextHeight(const QRect& screen) {
    return screen.height() * 3 / 5;
}

QRect AvailableScreen(const QWidget* parent) {
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The text's height when wrapped at width: at blanks, and inside words too long for a line.
int TextHeight(const QMessageBox& box, const QString& text, int width) {
    const QFontMetrics metrics(box.font());
    const QRect bounds(0, 0, width, INT_MAX / 2);
    return std::max(metrics.boundingRect(bounds, Qt::TextWordWrap, text).height(),
                    metrics.boundingRect(bounds, Qt::TextWrapAnywhere, text).height());
}

// Moves the box's text label into a scroll area of at most the given size, in the label's
// place in the box's grid. Without the label (another Qt layout) the box stays as it is.
void MakeTextScroll(QMessageBox& box, const QRect& screen) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const int index = grid != nullptr && label != nullptr ? grid->indexOf(label) : -1;
    if (index < 0) {
        return;
    }
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    delete grid->takeAt(index);

    auto* area = new QScrollArea(&box);
    area->setObjectName(QStringLiteral("messageScrollArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(label);
    const int scrollBar = area->verticalScrollBar()->sizeHint().width();
    area->setMinimumSize(std::min(label->sizeHint().width() + scrollBar, WrapWidth(screen)),
                         MaxTextHeight(screen));
    grid->addWidget(area, row, column, rowSpan, columnSpan);
}

}  // namespace

Recorder::Recorder() {
    assert(activeRecorder == nullptr);
    activeRecorder = this;
}

Recorder::~Recorder() {
    activeRecorder = nullptr;
}

std::unique_ptr<QMessageBox> Create(QWidget* parent, const QString& text) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QString::fromLatin1(kCaption));
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setStandardButtons(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setIcon(QIcon());
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    const QRect screen = AvailableScreen(parent);
    if (TextHeight(*box, text, WrapWidth(screen)) > MaxTextHeight(screen)) {
        MakeTextScroll(*box, screen);
    }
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
    const std::unique_ptr<QMessageBox> box = Create(parent, text);
    // Without a window manager a new window gets the keyboard only when it asks for it.
    QTimer::singleShot(0, box.get(), [shown = box.get()] { shown->activateWindow(); });
    box->exec();
    if (parent != nullptr && parent->isVisible()) {
        parent->activateWindow();
    }
}

}  // namespace message_box
