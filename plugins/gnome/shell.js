// What differs between the GNOME Shell releases the extension runs on (43 to 50), in one place:
// each call is looked up where the shell has it.
import Cogl from 'gi://Cogl';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import St from 'gi://St';

// The hooks of a stage effect's GLSL snippets: GNOME 48 moved them from Shell to Cogl.
export function snippetHooks() {
    return Shell.SnippetHook ?? Cogl.SnippetHook;
}

// A texture of the bytes (a Uint8Array), `stride` bytes a row.
export function textureOf(bytes, format, width, height, stride) {
    const image = St.ImageContent.new_with_preferred_size(width, height);
    const data = [new GLib.Bytes(bytes), format, width, height, stride];
    // GNOME 48 and later want Cogl's context first.
    if (image.set_bytes.length > data.length)
        data.unshift(global.stage.context.get_backend().get_cogl_context());
    image.set_bytes(...data);
    return image.get_texture();
}

// Fullscreen windows composited too (disable), rather than handed straight to the monitor past
// the stage's effects, or handed to it again: GNOME 48 moved the call to the compositor.
export function disableUnredirect(disable) {
    if (global.compositor?.disable_unredirect)
        disable ? global.compositor.disable_unredirect() : global.compositor.enable_unredirect();
    else if (disable)
        Meta.disable_unredirect_for_display(global.display);
    else
        Meta.enable_unredirect_for_display(global.display);
}
