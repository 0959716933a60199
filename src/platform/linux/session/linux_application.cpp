/*
 * Carries out the program's requests to its desktop through Qt: ending the process, alerts, the
 * key recorder, links and the dark appearance. Two things last between calls: a flag that the next
 * alert uses up, and a pointer to the recorder's window that empties itself when the window is
 * deleted.
 */
#include "platform/linux/session/linux_application.h"

#include "platform/linux/session/key_recorder.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quillane::session {

// At once: the X server takes back every window and shared memory of the process.
void LinuxApplication::exit(int status) {
    // _Exit runs no destructors or exit handlers, so buffered output must be written here.
    std::fflush(nullptr);
    std::_Exit(status);
}

void LinuxApplication::terminate() { QCoreApplication::quit(); }

int LinuxApplication::runModal(const Alert& alert) {
    QMessageBox box;
    box.setWindowTitle("Quillane");
    box.setText(QString::fromStdString(alert.messageText));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<QAbstractButton*> buttons;
    for (const auto& title : alert.buttons) buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
    if (buttons.empty()) box.setStandardButtons(QMessageBox::Ok);
    if (std::exchange(activate_, false)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    const auto chosen = std::ranges::find(buttons, box.clickedButton());
    // The place of the button in the alert's list: the third gives alertFirstButtonReturn + 2. The
    // stand-alone OK is not in the list, which is empty then, so it gives alertFirstButtonReturn.
    return alertFirstButtonReturn + int(chosen - buttons.begin());
}

void LinuxApplication::recordKeyCombination(KeyRecorder recorder) {
    // Closed first, so that the old window gives the keyboard back before the new one asks for it.
    if (recorder_) recorder_->close();
    recorder_ = new KeyRecorderWindow(std::move(recorder));
    recorder_->show();
}

void LinuxApplication::openURL(const std::string& url) {
    if (!url.empty()) QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

bool LinuxApplication::prefersDarkAppearance() const {
    // Lightness runs from 0 to 255: a window colour of #202020 has 32 and counts as dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace quillane::session
