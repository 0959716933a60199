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

// The output's size in device pixels: the size of what KWin paints for it.
QSize pixelSizeOf(const KWin::EffectScreen& screen) {
    return (QSizeF(screen.geometry().size()) * screen.devicePixelRatio()).toSize();
}

}  // namespace

QuillaneEffect::QuillaneEffect() {
    buildProgram();
    const auto screens = KWin::effects->screens();
    for (KWin::EffectScreen* screen : screens) watch(screen);
    connect(KWin::effects, &KWin::EffectsHandler::screenAdded, this, [this](KWin::EffectScreen* screen) {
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
    if (!program_ || !program_->isValid()) {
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

void QuillaneEffect::watch(KWin::EffectScreen* screen) {
    connect(screen, &KWin::EffectScreen::geometryChanged, this, &QuillaneEffect::outputsChanged);
    connect(screen, &KWin::EffectScreen::devicePixelRatioChanged, this, &QuillaneEffect::outputsChanged);
}

void QuillaneEffect::screenRemoved(KWin::EffectScreen* screen) {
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
    if (KWin::EffectScreen* screen = KWin::effects->findScreen(output)) KWin::effects->addRepaint(screen->geometry());
}

void QuillaneEffect::prePaintScreen(KWin::ScreenPrePaintData& data, std::chrono::milliseconds presentTime) {
    // The scene's texture keeps what was painted before; a new one must be painted whole.
    const auto found = data.screen ? outputs_.find(data.screen->name()) : outputs_.end();
    if (found != outputs_.end() && found->second.look &&
        (!found->second.scene || found->second.scene->size() != pixelSizeOf(*data.screen))) {
        data.paint = QRegion(data.screen->geometry());
    }
    KWin::effects->prePaintScreen(data, presentTime);
}

void QuillaneEffect::paintScreen(int mask, const QRegion& region, KWin::ScreenPaintData& data) {
    const QString name = data.screen() ? data.screen()->name() : QString();
    const auto found = outputs_.find(name);
    if (found == outputs_.end()) return KWin::effects->paintScreen(mask, region, data);
    Output& output = found->second;
    KWin::GLFramebuffer* sceneTarget = output.look ? sceneTargetFor(output) : nullptr;
    if (output.look && !sceneTarget) {
        output.look.reset();
        KWin::effects->paintScreen(mask, region, data);
        Q_EMIT failed(name, QStringLiteral("KWin couldn't make the filter's picture of the display %1 (out of graphics "
                                           "memory?).").arg(name));
        return;
    }
    if (!sceneTarget) {
        KWin::effects->paintScreen(mask, region, data);
    } else {
        KWin::GLFramebuffer::pushFramebuffer(sceneTarget);
        KWin::effects->paintScreen(mask, region, data);
        KWin::GLFramebuffer::popFramebuffer();
        drawFiltered(output, region);
    }
    Q_EMIT painted(name);
}

KWin::GLFramebuffer* QuillaneEffect::sceneTargetFor(Output& output) {
    const QSize size = (QSizeF(KWin::effects->renderTargetRect().size()) * KWin::effects->renderTargetScale()).toSize();
    if (!output.scene || output.scene->size() != size) {
        output.sceneTarget.reset();
        output.scene = std::make_unique<KWin::GLTexture>(GL_RGBA8, size);
        output.scene->setFilter(GL_LINEAR);
        output.scene->setWrapMode(GL_CLAMP_TO_EDGE);
        output.sceneTarget = std::make_unique<KWin::GLFramebuffer>(output.scene.get());
    }
    return output.sceneTarget->valid() ? output.sceneTarget.get() : nullptr;
}

// Draws the scene through the program where KWin painted it; elsewhere the output keeps what
// the filter drew there before, which KWin knows is still current.
void QuillaneEffect::drawFiltered(Output& output, const QRegion& region) {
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
    for (const QRect& painted : KWin::effects->mapToRenderTarget(region)) {
        // A pixel more on each side: a fractional scale rounds the edges either way.
        const QRect area = painted.adjusted(-1, -1, 1, 1) & target;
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
