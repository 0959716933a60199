#include "quillane_effect.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filter_bus.h"

namespace quillane::glsl {
// The filter program's GLSL form, made from the Metal text at build time.
extern const std::string_view vertex;
extern const std::string_view fragment;
extern const std::string_view surround;
}  // namespace quillane::glsl

namespace quillane {

namespace {

// The uniform buffer binding point of the program's constant block.
constexpr GLuint uniformsBinding = 0;
// The texture units of the scene, the dot pattern, the shading table and the surround.
enum Unit : GLint { sceneUnit, patternUnit, shadingUnit, surroundUnit };
// A whole-number constant of the program, as its GLSL form declares it.
int programConstant(std::string_view name) {
    const std::string_view text = glsl::fragment;
    std::string declared(" ");
    declared.append(name).append(" = ");
    const auto at = text.find(declared);
    return at == std::string_view::npos ? 0 : std::atoi(text.data() + at + declared.size());
}

// The program's surround: blocks of this many device pixels, each decided by those this many
// blocks around it.
int surroundBlock() {
    static const int block = programConstant("surroundBlock");
    return block;
}

int surroundReach() {
    static const int reach = programConstant("surroundReach");
    return reach;
}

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

bool QuillaneEffect::Look::readsSurround() const {
    if (uniforms.size() != uniformsSize) return false;
    const auto* floats = reinterpret_cast<const float*>(uniforms.constData());
    return floats[filter_interface::equalBrightnessIndex] > 0.5f && floats[filter_interface::strongerPrivacyIndex] > 0.5f;
}

void QuillaneEffect::buildProgram() {
    auto* shaders = KWin::ShaderManager::instance();
    program_ = shaders->loadShaderFromCode(bytesOf(glsl::vertex), bytesOf(glsl::fragment));
    surroundProgram_ = shaders->loadShaderFromCode(bytesOf(glsl::vertex), bytesOf(glsl::surround));
    if (!kwin::compiled(program_) || !kwin::compiled(surroundProgram_)) {
        program_.reset();
        surroundProgram_.reset();
        programError_ = QStringLiteral("KWin couldn't compile Quillane's filter program; KWin's log says why.");
        return;
    }
    shaders->pushShader(surroundProgram_.get());
    surroundProgram_->setUniform("screen", sceneUnit);
    shaders->popShader();
    shaders->pushShader(program_.get());
    GLint id = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &id);
    glUniformBlockBinding(id, glGetUniformBlockIndex(id, "FilterUniforms"), uniformsBinding);
    program_->setUniform("screen", sceneUnit);
    program_->setUniform("pattern", patternUnit);
    program_->setUniform("shading", shadingUnit);
    program_->setUniform("surround", surroundUnit);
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
    const Output* output = found != outputs_.end() ? &found->second : nullptr;
    return output && output->look &&
           (!output->scene.texture || output->scene.texture->size() != kwin::pixelSizeOf(*screen));
}

namespace {

// What KWin paints of an output: with a look that reads the surround, whatever the surrounds of
// what changed reach as well, in logical pixels.
kwin::Region paintedRegion(const kwin::Region& changed, const kwin::Screen* screen, bool readsSurround) {
    if (!screen || !readsSurround) return changed;
    const int reach = int(std::ceil((surroundReach() + 1) * surroundBlock() / kwin::scaleOf(*screen)));
    kwin::Region painted;
    for (const auto& rect : kwin::rectanglesOf(changed)) painted += QRect(rect).adjusted(-reach, -reach, reach, reach);
    return painted & kwin::Region(screen->geometry());
}

}  // namespace

bool QuillaneEffect::readsSurround(const kwin::Screen* screen) const {
    const auto found = screen ? outputs_.find(screen->name()) : outputs_.end();
    return found != outputs_.end() && found->second.look && found->second.look->readsSurround();
}

#if QUILLANE_KWIN_VERSION >= 607
void QuillaneEffect::prePaintScreen(KWin::ScreenPrePaintData& data) {
    if (needsWholeFrame(data.screen)) data.paint = kwin::Region(data.screen->geometry());
    data.paint = paintedRegion(data.paint, data.screen, readsSurround(data.screen));
    KWin::effects->prePaintScreen(data);
}
#else
void QuillaneEffect::prePaintScreen(KWin::ScreenPrePaintData& data, std::chrono::milliseconds presentTime) {
    if (needsWholeFrame(data.screen)) data.paint = QRegion(data.screen->geometry());
    data.paint = paintedRegion(data.paint, data.screen, readsSurround(data.screen));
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
        KWin::GLFramebuffer::pushFramebuffer(output.scene.framebuffer.get());
        paintScene(output.scene.framebuffer.get());
        KWin::GLFramebuffer::popFramebuffer();
        if (output.look->readsSurround()) drawSurround(output);
        drawFiltered(output, region);
    }
    Q_EMIT painted(name);
}

QString QuillaneEffect::problemDrawing(Output& output, const QString& name, QSize size) {
    const Look& look = *output.look;
    if (look.pattern.size() != qsizetype(size.width()) * size.height()) {
        return QStringLiteral("The display %1 changed its size since the filter began.").arg(name);
    }
    const int block = surroundBlock();
    const QSize blocks((size.width() + block - 1) / block, (size.height() + block - 1) / block);
    if (!output.scene.of(size) || (look.readsSurround() && !output.surround.of(blocks)) ||
        !output.pattern.hold(look.pattern, size.width(), GL_R8, GL_RED) ||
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

KWin::GLFramebuffer* QuillaneEffect::Target::of(QSize size) {
    if (!texture || texture->size() != size) {
        framebuffer.reset();
        texture = kwin::allocateTexture(size);
        if (!texture) return nullptr;
        texture->setFilter(GL_LINEAR);
        texture->setWrapMode(GL_CLAMP_TO_EDGE);
        framebuffer = std::make_unique<KWin::GLFramebuffer>(texture.get());
    }
    return framebuffer->valid() ? framebuffer.get() : nullptr;
}

void QuillaneEffect::placeScene(KWin::GLShader& shader, const Output& output) {
    shader.setUniform("targetHeight", float(output.scene.texture->height()));
    shader.setUniform("rowsFromTop", kwin::rowsFromTop ? 1.0f : 0.0f);
    shader.setUniform("fullStrength", kwin::fullStrength ? 1.0f : 0.0f);
}

// The surround of the whole scene, a texel a block: its few texels cost little beside the
// filter, and a block's surround reaches past any region KWin repaints.
void QuillaneEffect::drawSurround(Output& output) {
    auto* shaders = KWin::ShaderManager::instance();
    shaders->pushShader(surroundProgram_.get());
    placeScene(*surroundProgram_, output);
    GLint previousArray = 0, viewport[4];
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    KWin::GLFramebuffer::pushFramebuffer(output.surround.framebuffer.get());
    const QSize blocks = output.surround.texture->size();
    glViewport(0, 0, blocks.width(), blocks.height());
    glBindVertexArray(vertexArray_);
    glActiveTexture(GL_TEXTURE0 + sceneUnit);
    output.scene.texture->bind();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    output.scene.texture->unbind();
    KWin::GLFramebuffer::popFramebuffer();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (scissored) glEnable(GL_SCISSOR_TEST);
    glBindVertexArray(GLuint(previousArray));
    shaders->popShader();
}

// Draws the scene through the program where KWin painted it; elsewhere the output keeps what
// the filter drew there before, which KWin knows is still current.
void QuillaneEffect::drawFiltered(Output& output, const QList<QRect>& region) {
    auto* shaders = KWin::ShaderManager::instance();
    shaders->pushShader(program_.get());
    placeScene(*program_, output);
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
    glActiveTexture(GL_TEXTURE0 + surroundUnit);
    glBindTexture(GL_TEXTURE_2D, output.look->readsSurround() ? output.surround.texture->texture() : 0);
    glActiveTexture(GL_TEXTURE0 + sceneUnit);
    output.scene.texture->bind();
    const QRect target(QPoint(), output.scene.texture->size());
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
    output.scene.texture->unbind();
    for (const GLint unit : {patternUnit, shadingUnit, surroundUnit}) {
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
