#pragma once

#include <QLabel>
#include <QWidget>

#include "platform/application.h"

namespace quillane::session {

// The window that records the next key combination pressed: it holds the keyboard while it is
// open, so that keys reach it whichever window had the focus, and those that another program
// (or this one, as its hot key) takes from the desktop too.
class KeyRecorderWindow : public QWidget {
public:
    explicit KeyRecorderWindow(KeyRecorder recorder);

    // The combination of a key press as the recorder gives it ("Ctrl+Alt+T"); empty for a press
    // of a modifier alone.
    static QString keysOf(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyRecorder recorder_;
    QLabel* refusal_;
    bool holdsKeyboard_ = false;
};

}  // namespace quillane::session
