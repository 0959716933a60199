// Quillane's preferences in GNOME's Extensions app (gnome-extensions prefs): one page, whose
// rows are the hot key and start at login.
import {ExtensionPreferences} from 'resource:///org/gnome/Shell/Extensions/js/extensions/prefs.js';
import {GeneralPage} from './generalPage.js';

export default class QuillanePreferences extends ExtensionPreferences {
    fillPreferencesWindow(window) {
        window.add(new GeneralPage(this.getSettings(), this.path));
    }
}
