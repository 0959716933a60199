#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"

namespace quillane::sim {

class SimView : public View {
public:
    explicit SimView(Rect frame) : frame(frame) {}
    void setLayer(std::shared_ptr<MetalLayer> layer) override;
    void setWantsLayer(bool wantsLayer) override;

    Rect frame;
    std::shared_ptr<MetalLayer> layer;
    // Whether the view had its layer when it was told to want one, so that it hosts it.
    bool hostsGivenLayer = false;
};

// A window that records everything set on it.
class SimWindow : public Window {
public:
    SimWindow(std::int64_t number, Rect contentRect, unsigned styleMask, BackingStore backing, bool defer)
        : styleMask(styleMask), backing(backing), defer(defer), frame(contentRect), number_(number) {}

    void setReleasedWhenClosed(bool released) override;
    void setOpaque(bool opaque) override;
    void setBackgroundColor(WindowColor color) override;
    void setHasShadow(bool hasShadow) override;
    void setIgnoresMouseEvents(bool ignores) override;
    void setAnimationBehavior(AnimationBehavior behavior) override;
    void setLevel(int level) override;
    void setCollectionBehavior(unsigned behavior) override;
    void setContentView(std::shared_ptr<View> view) override;
    void setFrame(Rect frame, bool display) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    std::int64_t windowNumber() const override { return number_; }
    void setAlphaValue(double alpha) override;
    double alphaValue() const override { return alpha; }

    // As made.
    unsigned styleMask;
    BackingStore backing;
    bool defer;
    // What was set, in order, as "name=value", and each "orderFrontRegardless".
    std::vector<std::string> settings;
    Rect frame;
    bool onScreen = false;
    int orderOutCount = 0;
    double alpha = 1;
    std::shared_ptr<SimView> contentView;

private:
    std::int64_t number_;
};

}  // namespace quillane::sim
