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
// The texture units of the scene, the dot pattern and the shading table.
enum Unit : GLint { sceneUnit, patternUnit, shadingUnit };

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
    program_->setUniform("screen", sceneUnit);
    program_->setUniform("pattern", patternUnit);
    program_->setUniform("shading", shadingUnit);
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
    const QString problem = output.look ? problemDrawing(output, name, size) : QString();
    if (!problem.isEmpty()) {
        output.look.reset();
        paintScene(nullptr);
        Q_EMIT failed(name, problem);
        return;
    }
    if (!output.look) {
        paintScene(nullptr);
    } else {
        KWin::GLFramebuffer::pushFramebuffer(output.sceneTarget.get());
        paintScene(output.sceneTarget.get());
        KWin::GLFramebuffer::popFramebuffer();
        drawFiltered(output, region);
    }
    Q_EMIT painted(name);
}

QString QuillaneEffect::problemDrawing(Output& output, const QString& name, QSize size) {
    const Look& look = *output.look;
    if (look.pattern.size() != qsizetype(size.width()) * size.height()) {
        return QStringLiteral("The display %1 changed its size since the filter began.").arg(name);
    }
    if (!sceneTargetFor(output, size) || !output.pattern.hold(look.pattern, size.width(), GL_R8, GL_RED) ||
        !output.shading.hold(look.shading, shadingRowSize / 4, GL_RGBA8, GL_RGBA)) {
        return QStringLiteral("KWin couldn't make the filter's pictures of the display %1 (out of graphics memory?).")
            .arg(name);
    }
    return {};
}

QuillaneEffect::Table::~Table() {
    if (texture) glDeleteTextures(1, &texture);
}

bool QuillaneEffect::Table::hold(const QByteArray& bytes, int width, GLenum internalFormat, GLenum format) {
    if (texture && madeFrom.isSharedWith(bytes)) return true;
    const int texelSize = format == GL_RED ? 1 : 4;
    const int height = int(bytes.size() / (qsizetype(width) * texelSize));
    if (!texture) glGenTextures(1, &texture);
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, format, GL_UNSIGNED_BYTE, bytes.constData());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    madeFrom = glGetError() == GL_NO_ERROR ? bytes : QByteArray();
    return !madeFrom.isNull();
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
    program_->setUniform("rowsFromTop", kwin::rowsFromTop ? 1.0f : 0.0f);
    program_->setUniform("fullStrength", kwin::fullStrength ? 1.0f : 0.0f);
    program_->setUniform("opacity", float(output.look->opacity));
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, uniformsSize, output.look->uniforms.constData());
    glBindBufferBase(GL_UNIFORM_BUFFER, uniformsBinding, uniformBuffer_);
    GLint previousArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
    glBindVertexArray(vertexArray_);
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0 + patternUnit);
    glBindTexture(GL_TEXTURE_2D, output.pattern.texture);
    glActiveTexture(GL_TEXTURE0 + shadingUnit);
    glBindTexture(GL_TEXTURE_2D, output.shading.texture);
    glActiveTexture(GL_TEXTURE0 + sceneUnit);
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
        const int row = kwin::rowsFromTop ? area.y() : target.height() - area.y() - area.height();
        glScissor(area.x(), row, area.width(), area.height());
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissored) glDisable(GL_SCISSOR_TEST);
    output.scene->unbind();
    for (const GLint unit : {patternUnit, shadingUnit}) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0 + sceneUnit);
    glBindVertexArray(GLuint(previousArray));
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    shaders->popShader();
}

}  // namespace quillane

KWIN_EFFECT_FACTORY_SUPPORTED(quillane::QuillaneEffect, "metadata.json", return quillane::QuillaneEffect::supported();)

#include "quillane_effect.moc"
