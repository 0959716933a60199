#include "quillane_effect.h"

#include <string_view>

#include "filter_bus.h"

namespace quillane::glsl {
// The filter program's GLSL form, made from the Metal text at build time.
extern const std::string_view vertex;
extern const std::string_view fragment;
}  // namespace quillane::glsl

namespace quillane {

namespace {

// The uniform buffer binding point of the program's constant block.
constexpr GLuint uniformsBinding = 0;

QByteArray bytesOf(std::string_view text) { return QByteArray(text.data(), int(text.size())); }

template <class Rects>
QList<QRect> rectsOf(const Rects& region) {
    QList<QRect> rects;
    for (const auto& rect : region) rects.append(QRect(rect));
    return rects;
}

}  // namespace

QuillaneEffect::QuillaneEffect() {
    buildProgram();
    const auto screens = KWin::effects->screens();
    for (kwin::Screen* screen : screens) watch(screen);
    connect(KWin::effects, &KWin::EffectsHandler::screenAdded, this, [this](kwin::Screen* screen) {
        watch(screen);
        Q_EMIT outputsChanged();
    });
    connect(KWin::effects, &KWin::EffectsHandler::screenRemoved, this, &QuillaneEffect::screenRemoved);
    bus_ = new FilterBus(this);
}

// KWin makes its OpenGL context current while it destroys an effect. The bus goes first: it
// tells the owners of its passes that they ended.
QuillaneEffect::~QuillaneEffect() {
    delete bus_;
    outputs_.clear();
    if (uniformBuffer_) glDeleteBuffers(1, &uniformBuffer_);
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
}

bool QuillaneEffect::supported() { return KWin::effects->isOpenGLCompositing(); }

void QuillaneEffect::buildProgram() {
    auto* shaders = KWin::ShaderManager::instance();
    program_ = shaders->loadShaderFromCode(bytesOf(glsl::vertex), bytesOf(glsl::fragment));
    if (!kwin::compiled(program_)) {
        program_.reset();
        programError_ = QStringLiteral("KWin couldn't compile Quillane's filter program; KWin's log says why.");
        return;
    }
    shaders->pushShader(program_.get());
    GLint id = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &id);
    glUniformBlockBinding(id, glGetUniformBlockIndex(id, "FilterUniforms"), uniformsBinding);
    program_->setUniform("screen", 0);
    shaders->popShader();
    glGenBuffers(1, &uniformBuffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
    glBufferData(GL_UNIFORM_BUFFER, uniformsSize, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    // The program makes its triangle from the vertex index alone; OpenGL's core profile still
    // wants a vertex array bound.
    glGenVertexArrays(1, &vertexArray_);
}

void QuillaneEffect::watch(kwin::Screen* screen) {
    connect(screen, &kwin::Screen::geometryChanged, this, &QuillaneEffect::outputsChanged);
    connect(screen, kwin::scaleChanged, this, &QuillaneEffect::outputsChanged);
}

void QuillaneEffect::screenRemoved(kwin::Screen* screen) {
    const QString output = screen->name();
    if (outputs_.count(output)) {
        KWin::effects->makeOpenGLContextCurrent();
        outputs_.erase(output);
        Q_EMIT outputLost(output);
    }
    Q_EMIT outputsChanged();
}

void QuillaneEffect::show(const QString& output, std::optional<Look> look) {
    outputs_[output].look = std::move(look);
    repaint(output);
}

void QuillaneEffect::release(const QString& output) {
    if (!outputs_.count(output)) return;
    KWin::effects->makeOpenGLContextCurrent();
    outputs_.erase(output);
    repaint(output);
}

void QuillaneEffect::repaint(const QString& output) {
    if (kwin::Screen* screen = KWin::effects->findScreen(output)) KWin::effects->addRepaint(screen->geometry());
}

// The scene's texture keeps what was painted before; a new one must be painted whole.
bool QuillaneEffect::needsWholeFrame(const kwin::Screen* screen) const {
    const auto found = screen ? outputs_.find(screen->name()) : outputs_.end();
    return found != outputs_.end() && found->second.look &&
           (!found->second.scene || found->second.scene->size() != kwin::pixelSizeOf(*screen));
}

#if QUILLANE_KWIN_VERSION >= 607
void QuillaneEffect::prePaintScreen(KWin::ScreenPrePaintData& data) {
    if (needsWholeFrame(data.screen)) data.paint = kwin::Region(data.screen->geometry());
    KWin::effects->prePaintScreen(data);
}
#else
void QuillaneEffect::prePaintScreen(KWin::ScreenPrePaintData& data, std::chrono::milliseconds presentTime) {
    if (needsWholeFrame(data.screen)) data.paint = QRegion(data.screen->geometry());
    KWin::effects->prePaintScreen(data, presentTime);
}
#endif

#if QUILLANE_KWIN_VERSION >= 607
void QuillaneEffect::paintScreen(const KWin::RenderTarget& target, const KWin::RenderViewport& viewport, int mask,
                                 const KWin::Region& deviceRegion, KWin::LogicalOutput* screen) {
    paintOutput(screen, target.size(), rectsOf(deviceRegion.rects()), [&](KWin::GLFramebuffer* framebuffer) {
        if (!framebuffer) return KWin::effects->paintScreen(target, viewport, mask, deviceRegion, screen);
        const KWin::RenderTarget sceneTarget(framebuffer, target.colorDescription());
        const KWin::RenderViewport sceneViewport(viewport.renderRect(), viewport.scale(), sceneTarget, QPoint());
        KWin::effects->paintScreen(sceneTarget, sceneViewport, mask, deviceRegion, screen);
    });
}
#elif QUILLANE_KWIN_VERSION >= 600
void QuillaneEffect::paintScreen(const KWin::RenderTarget& target, const KWin::RenderViewport& viewport, int mask,
                                 const QRegion& region, KWin::Output* screen) {
    paintOutput(screen, target.size(), rectsOf(viewport.mapToRenderTarget(region)), [&](KWin::GLFramebuffer* framebuffer) {
        if (!framebuffer) return KWin::effects->paintScreen(target, viewport, mask, region, screen);
        const KWin::RenderTarget sceneTarget(framebuffer, target.colorDescription());
        const KWin::RenderViewport sceneViewport(viewport.renderRect(), viewport.scale(), sceneTarget);
        KWin::effects->paintScreen(sceneTarget, sceneViewport, mask, region, screen);
    });
}
#else
void QuillaneEffect::paintScreen(int mask, const QRegion& region, KWin::ScreenPaintData& data) {
    const QSize size = (QSizeF(KWin::effects->renderTargetRect().size()) * KWin::effects->renderTargetScale()).toSize();
    // KWin 5 paints where the framebuffer on top of its stack is.
    paintOutput(data.screen(), size, rectsOf(KWin::effects->mapToRenderTarget(region)),
                [&](KWin::GLFramebuffer*) { KWin::effects->paintScreen(mask, region, data); });
}
#endif

template <class PaintScene>
void QuillaneEffect::paintOutput(const kwin::Screen* screen, QSize size, const QList<QRect>& region, PaintScene paintScene) {
    const QString name = screen ? screen->name() : QString();
    const auto found = outputs_.find(name);
    if (found == outputs_.end()) return paintScene(nullptr);
    Output& output = found->second;
    KWin::GLFramebuffer* sceneTarget = output.look ? sceneTargetFor(output, size) : nullptr;
    if (output.look && !sceneTarget) {
        output.look.reset();
        paintScene(nullptr);
        Q_EMIT failed(name, QStringLiteral("KWin couldn't make the filter's picture of the display %1 (out of graphics "
                                           "memory?).").arg(name));
        return;
    }
    if (!sceneTarget) {
        paintScene(nullptr);
    } else {
        KWin::GLFramebuffer::pushFramebuffer(sceneTarget);
        paintScene(sceneTarget);
        KWin::GLFramebuffer::popFramebuffer();
        drawFiltered(output, region);
    }
    Q_EMIT painted(name);
}

KWin::GLFramebuffer* QuillaneEffect::sceneTargetFor(Output& output, QSize size) {
    if (!output.scene || output.scene->size() != size) {
        output.sceneTarget.reset();
        output.scene = kwin::allocateTexture(size);
        if (!output.scene) return nullptr;
        output.scene->setFilter(GL_LINEAR);
        output.scene->setWrapMode(GL_CLAMP_TO_EDGE);
        output.sceneTarget = std::make_unique<KWin::GLFramebuffer>(output.scene.get());
    }
    return output.sceneTarget->valid() ? output.sceneTarget.get() : nullptr;
}

// Draws the scene through the program where KWin painted it; elsewhere the output keeps what
// the filter drew there before, which KWin knows is still current.
void QuillaneEffect::drawFiltered(Output& output, const QList<QRect>& region) {
    auto* shaders = KWin::ShaderManager::instance();
    shaders->pushShader(program_.get());
    program_->setUniform("targetHeight", float(output.scene->height()));
    program_->setUniform("opacity", float(output.look->opacity));
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, uniformsSize, output.look->uniforms.constData());
    glBindBufferBase(GL_UNIFORM_BUFFER, uniformsBinding, uniformBuffer_);
    GLint previousArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
    glBindVertexArray(vertexArray_);
    glDisable(GL_BLEND);
    output.scene->bind();
    const QRect target(QPoint(), output.scene->size());
    const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glEnable(GL_SCISSOR_TEST);
    for (const QRect& rect : region) {
        // A pixel more on each side: a fractional scale rounds the edges either way.
        const QRect area = rect.adjusted(-1, -1, 1, 1) & target;
        if (area.isEmpty()) continue;
        // GL counts rows from the bottom.
        glScissor(area.x(), target.height() - area.y() - area.height(), area.width(), area.height());
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissored) glDisable(GL_SCISSOR_TEST);
    output.scene->unbind();
    glBindVertexArray(GLuint(previousArray));
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    shaders->popShader();
}

}  // namespace quillane

KWIN_EFFECT_FACTORY_SUPPORTED(quillane::QuillaneEffect, "metadata.json", return quillane::QuillaneEffect::supported();)

#include "quillane_effect.moc"
