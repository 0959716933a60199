#include "platform/sim/sim_window.h"

#include "platform/sim/setting_text.h"

namespace quillane::sim {

void SimView::setLayer(std::shared_ptr<MetalLayer> given) { layer = std::move(given); }
void SimView::setWantsLayer(bool wants) { hostsGivenLayer = wants && layer != nullptr; }

void SimWindow::setReleasedWhenClosed(bool released) { settings.push_back(setting("releasedWhenClosed", released)); }
void SimWindow::setOpaque(bool opaque) { settings.push_back(setting("opaque", opaque)); }
void SimWindow::setBackgroundColor(WindowColor color) {
    settings.push_back(setting("backgroundColor", color == WindowColor::clear() ? "clear" : "other"));
}
void SimWindow::setHasShadow(bool hasShadow) { settings.push_back(setting("hasShadow", hasShadow)); }
void SimWindow::setIgnoresMouseEvents(bool ignores) { settings.push_back(setting("ignoresMouseEvents", ignores)); }
void SimWindow::setAnimationBehavior(AnimationBehavior behavior) {
    settings.push_back(setting("animationBehavior", int(behavior)));
}
void SimWindow::setLevel(int level) { settings.push_back(setting("level", level)); }
void SimWindow::setCollectionBehavior(unsigned behavior) {
    settings.push_back(setting("collectionBehavior", behavior));
}
void SimWindow::setContentView(std::shared_ptr<View> view) {
    settings.push_back("contentView");
    contentView = std::dynamic_pointer_cast<SimView>(std::move(view));
}
void SimWindow::setFrame(Rect newFrame, bool display) {
    settings.push_back(setting("frame", rectText(newFrame)) + (display ? " display" : ""));
    frame = newFrame;
}
void SimWindow::orderFrontRegardless() {
    settings.push_back("orderFrontRegardless");
    onScreen = true;
}
void SimWindow::orderOut() {
    onScreen = false;
    ++orderOutCount;
}
void SimWindow::setAlphaValue(double value) {
    settings.push_back(setting("alphaValue", value));
    alpha = value;
}

}  // namespace quillane::sim
