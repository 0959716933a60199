// Stands in for GNOME Shell's extensions/extension.js (45 and later) outside the shell.
export class Extension {
    constructor(metadata) {
        this.metadata = metadata;
        this.path = metadata.path;
    }

    getSettings() {
        return null;
    }
}
