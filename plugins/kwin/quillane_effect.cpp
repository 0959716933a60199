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

// KWin makes its OpenGL context current while it destroys an effect.
QuillaneEffect::~QuillaneEffect() {
    passes_.clear();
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
    if (passes_.count(output)) {
        KWin::effects->makeOpenGLContextCurrent();
        passes_.erase(output);
        Q_EMIT outputLost(output);
    }
    Q_EMIT outputsChanged();
}

void QuillaneEffect::filter(const QString& output, const QByteArray& uniforms, double opacity, bool countOnly) {
    Pass& pass = passes_[output];
    pass.uniforms = uniforms;
    pass.opacity = opacity;
    pass.countOnly = countOnly;
    pass.framesDrawn = 0;
    repaint(output);
}

bool QuillaneEffect::update(const QString& output, const QByteArray& uniforms) {
    const auto found = passes_.find(output);
    if (found == passes_.end()) return false;
    found->second.uniforms = uniforms;
    repaint(output);
    return true;
}

bool QuillaneEffect::stop(const QString& output) {
    if (!passes_.count(output)) return false;
    KWin::effects->makeOpenGLContextCurrent();
    passes_.erase(output);
    repaint(output);
    return true;
}

qint64 QuillaneEffect::framesDrawn(const QString& output) const {
    const auto found = passes_.find(output);
    return found == passes_.end() ? -1 : found->second.framesDrawn;
}

void QuillaneEffect::repaint(const QString& output) {
    if (KWin::EffectScreen* screen = KWin::effects->findScreen(output)) KWin::effects->addRepaint(screen->geometry());
}

void QuillaneEffect::prePaintScreen(KWin::ScreenPrePaintData& data, std::chrono::milliseconds presentTime) {
    // The scene's texture keeps what was painted before; a new one must be painted whole.
    const auto found = data.screen ? passes_.find(data.screen->name()) : passes_.end();
    if (found != passes_.end() && !found->second.countOnly &&
        (!found->second.scene || found->second.scene->size() != pixelSizeOf(*data.screen))) {
        data.paint = QRegion(data.screen->geometry());
    }
    KWin::effects->prePaintScreen(data, presentTime);
}

void QuillaneEffect::paintScreen(int mask, const QRegion& region, KWin::ScreenPaintData& data) {
    const auto found = data.screen() ? passes_.find(data.screen()->name()) : passes_.end();
    if (found == passes_.end()) return KWin::effects->paintScreen(mask, region, data);
    Pass& pass = found->second;
    if (pass.countOnly) {
        ++pass.framesDrawn;
        return KWin::effects->paintScreen(mask, region, data);
    }
    KWin::GLFramebuffer* sceneTarget = sceneTargetFor(pass);
    if (!sceneTarget) return KWin::effects->paintScreen(mask, region, data);
    KWin::GLFramebuffer::pushFramebuffer(sceneTarget);
    KWin::effects->paintScreen(mask, region, data);
    KWin::GLFramebuffer::popFramebuffer();
    drawFiltered(pass, region);
    ++pass.framesDrawn;
}

KWin::GLFramebuffer* QuillaneEffect::sceneTargetFor(Pass& pass) {
    const QSize size = (QSizeF(KWin::effects->renderTargetRect().size()) * KWin::effects->renderTargetScale()).toSize();
    if (!pass.scene || pass.scene->size() != size) {
        pass.sceneTarget.reset();
        pass.scene = std::make_unique<KWin::GLTexture>(GL_RGBA8, size);
        pass.scene->setFilter(GL_LINEAR);
        pass.scene->setWrapMode(GL_CLAMP_TO_EDGE);
        pass.sceneTarget = std::make_unique<KWin::GLFramebuffer>(pass.scene.get());
    }
    return pass.sceneTarget->valid() ? pass.sceneTarget.get() : nullptr;
}

// Draws the scene through the program where KWin painted it; elsewhere the output keeps what
// the filter drew there before, which KWin knows is still current.
void QuillaneEffect::drawFiltered(Pass& pass, const QRegion& region) {
    auto* shaders = KWin::ShaderManager::instance();
    shaders->pushShader(program_.get());
    program_->setUniform("targetHeight", float(pass.scene->height()));
    program_->setUniform("opacity", float(pass.opacity));
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, uniformsSize, pass.uniforms.constData());
    glBindBufferBase(GL_UNIFORM_BUFFER, uniformsBinding, uniformBuffer_);
    GLint previousArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
    glBindVertexArray(vertexArray_);
    glDisable(GL_BLEND);
    pass.scene->bind();
    const QRect target(QPoint(), pass.scene->size());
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
    pass.scene->unbind();
    glBindVertexArray(GLuint(previousArray));
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    shaders->popShader();
}

}  // namespace quillane

KWIN_EFFECT_FACTORY_SUPPORTED(quillane::QuillaneEffect, "metadata.json", return quillane::QuillaneEffect::supported();)

#include "quillane_effect.moc"
