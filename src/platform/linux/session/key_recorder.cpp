/*
 * Shows a small window that grabs the keyboard, turns a key press into text and hands it to the
 * recorder's callback, which takes it or returns the reason for a refusal. The grab is taken in
 * the event filter once the window is exposed, and given back on closing. A key that is taken, or
 * Escape alone, closes the window; a refusal is shown, and the window waits for the next press.
 */
#include "platform/linux/session/key_recorder.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace quillane::session {

KeyRecorderWindow::KeyRecorderWindow(KeyRecorder recorder) : recorder_(std::move(recorder)) {
    // The window deletes itself on closing, so a pointer kept to it must be one that notices, such
    // as a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(recorder_.title));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(QString::fromStdString(recorder_.prompt));
    refusal_ = new QLabel();
    refusal_->setWordWrap(true);
    refusal_->setForegroundRole(QPalette::Highlight);
    layout->addWidget(prompt);
    layout->addWidget(refusal_);
    setMinimumWidth(360);
}

QString KeyRecorderWindow::keysOf(int key, Qt::KeyboardModifiers modifiers) {
    switch (key) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case 0:
        case Qt::Key_unknown: return {};
        default: break;
    }
    QString keys;
    if (modifiers & Qt::ControlModifier) keys += "Ctrl+";
    if (modifiers & Qt::AltModifier) keys += "Alt+";
    if (modifiers & Qt::ShiftModifier) keys += "Shift+";
    if (modifiers & Qt::MetaModifier) keys += "Super+";
    return keys + QKeySequence(key).toString(QKeySequence::PortableText);
}

void KeyRecorderWindow::keyPressEvent(QKeyEvent* event) {
    // Without the keypad's flag, a key there compares and reads like the same key elsewhere.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->isAutoRepeat()) return;
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Backspace alone is handed on as an empty text. keysOf also returns an empty text, for a
    // press to be ignored, so this flag keeps the two apart.
    const bool clears = modifiers == Qt::NoModifier && event->key() == Qt::Key_Backspace;
    const QString keys = clears ? QString() : keysOf(event->key(), modifiers);
    if (!clears && keys.isEmpty()) return;
    if (const auto refused = recorder_.recorded(keys.toStdString())) {
        refusal_->setText(QString::fromStdString(*refused));
        return;
    }
    close();
}

void KeyRecorderWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    activateWindow();
    // The native window exists only from the showing on, so the filter can't be installed in the
    // constructor.
    windowHandle()->installEventFilter(this);
}

// X takes a grab of the keyboard only from a window on the screen, which it is once it is
// exposed, not yet when it is shown.
bool KeyRecorderWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && !holdsKeyboard_ && windowHandle()->isExposed()) {
        // If the grab is refused this stays false, and the next expose event tries again.
        holdsKeyboard_ = windowHandle()->setKeyboardGrabEnabled(true);
    }
    return QWidget::eventFilter(watched, event);
}

void KeyRecorderWindow::closeEvent(QCloseEvent* event) {
    // Clears the flag as it reads it, so the grab is released once even if another close event
    // comes.
    if (std::exchange(holdsKeyboard_, false)) windowHandle()->setKeyboardGrabEnabled(false);
    QWidget::closeEvent(event);
}

}  // namespace quillane::session
