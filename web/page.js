// The page around the machine (vokrel.js, built from app/web_main.cpp): its file system and the
// browser storage behind it, the toolbar and its dialogs, files opened or dropped, keys, the
// pointer over the picture, the picture's place on the page and full screen.
//
// The page's file system: /vokrel is the start directory, filled from vokrel.data (the firmware's
// ROM images, emu.ini and the demo card); /vokrel/store is kept in the browser (IndexedDB): the
// card in socket 0 (card.img, its name in card.name), ROM images the user supplied
// (rom/<setting>) and the settings changed in the settings dialog (settings.ini, written by the
// machine). The page appends to emu.ini what it keeps there, so that the machine starts with them
// as with any settings.
'use strict';

const StartDir = '/vokrel';
const StoreDir = StartDir + '/store';
const CardFile = 'store/card.img';
const CardPath = StartDir + '/' + CardFile;
const CardNamePath = StoreDir + '/card.name';
const DemoCardPath = StartDir + '/vokrel-demo.img';
const RomDir = StoreDir + '/rom';
const SettingsFile = 'store/settings.ini';
const UploadDir = StartDir + '/files';

// The ROM image settings a user may supply an image for.
const RomSettings = ['SysLowROMfile', 'SysHighROMfile', 'ExtROMfile', 'CartROMfile', 'SDiomemROM',
                     'GameCardROM', 'SpecyROMfile'];
// Settings of the real SD cartridge on the parallel port, which a browser cannot reach.
const ParallelPortSettings = ['SDLPT', 'LPT_BaseAddr', 'UseCartMem'];

const Commands = {LoadTape: 40000, SdCard: 40001, Screenshot: 40002, Settings: 40004,
                  ColourSwitch: 40005, Reset: 40006, Paste: 40007, KeyboardMode: 40008};

const canvas = document.getElementById('canvas');
const screenArea = document.getElementById('screen');
const status = document.getElementById('status');
let session = 0;
let resolveReady;
const ready = new Promise(resolve => { resolveReady = resolve; });

function call(name, returns, types, args) {
    return Module.ccall(name, returns, ['number'].concat(types), [session].concat(args));
}

function exists(path) {
    try {
        FS.stat(path);
        return true;
    } catch (e) {
        return false;
    }
}

function baseName(name) {
    return name.replace(/^.*[\\/]/, '').replace(/[^\w.\-]/g, '_') || 'file';
}

function showStatus(text) {
    status.textContent = text;
}

// --- The kept files --------------------------------------------------------------------------

const Store = {
    savedTime: 0,  // the card's modification time when last saved
    syncing: null, // the save under way

    cardTime() {
        try {
            return FS.stat(CardPath).mtime.getTime();
        } catch (e) {
            return 0;
        }
    },

    // Saves what changed in /vokrel/store into IndexedDB, after the save under way if there is one.
    save() {
        if (this.syncing) return this.syncing.then(() => this.save());
        const time = this.cardTime();
        const saving = new Promise(resolve => {
            FS.syncfs(false, error => {
                if (error) console.error('vokrel: the browser storage refused the card', error);
                else this.savedTime = time;
                resolve();
            });
        });
        this.syncing = saving;
        saving.then(() => { if (this.syncing === saving) this.syncing = null; });
        return saving;
    },

    // The guest writes the card through the machine's file calls; a look at its modification
    // time twice a second is enough to keep it.
    watch() {
        const saveChanges = () => { if (this.cardTime() !== this.savedTime && !this.syncing) this.save(); };
        setInterval(saveChanges, 500);
        addEventListener('pagehide', saveChanges);
        document.addEventListener('visibilitychange', () => { if (document.hidden) saveChanges(); });
    },

    // Resolves once the card as it is now is kept (or the browser refused to keep it).
    flush() {
        if (this.syncing) return this.syncing.then(() => this.flush());
        return this.cardTime() === this.savedTime ? Promise.resolve() : this.save();
    },
};

function mountStore() {
    FS.mkdirTree(StoreDir);
    FS.mount(FS.filesystems.IDBFS, {}, StoreDir);
    addRunDependency('vokrel-store');
    FS.syncfs(true, error => {
        if (error) console.error('vokrel: the browser storage could not be read', error);
        removeRunDependency('vokrel-store');
    });
}

// Before the machine starts: the demo card when no card is kept, and emu.ini extended with the
// kept card and ROM images.
function prepareStartDirectory() {
    if (!exists(CardPath)) {
        FS.writeFile(CardPath, FS.readFile(DemoCardPath));
        FS.writeFile(CardNamePath, baseName(DemoCardPath));
    }
    Store.savedTime = Store.cardTime(); // the demo card as it came needs no keeping
    const lines = ['', '; the page\'s own'];
    // The kept settings first: the card and the ROM images the page keeps win over them.
    if (exists(StartDir + '/' + SettingsFile)) lines.push('IncludeConfig = ' + SettingsFile);
    lines.push('SDState0 = 3', 'SDImage0 = ' + CardFile);
    if (!exists(RomDir)) FS.mkdir(RomDir);
    for (const setting of RomSettings) {
        if (exists(RomDir + '/' + setting)) lines.push(setting + ' = store/rom/' + setting);
    }
    const ini = FS.readFile(StartDir + '/emu.ini', {encoding: 'utf8'});
    FS.writeFile(StartDir + '/emu.ini', ini + lines.join('\n') + '\n');
    if (!exists(UploadDir)) FS.mkdir(UploadDir);
}

// The value emu.ini gives a setting, before the page's own lines.
function builtInSetting(setting) {
    const ini = FS.readFile(StartDir + '/emu.ini', {encoding: 'utf8'}).split('; the page\'s own')[0];
    const match = ini.match(new RegExp('^' + setting + '[ \\t]*=[ \\t]*(.*?)\\s*$', 'm'));
    return match ? match[1] : '';
}

// --- Files -----------------------------------------------------------------------------------

function readFile(file) {
    return file.arrayBuffer().then(buffer => new Uint8Array(buffer));
}

function loadTape(file) {
    return readFile(file).then(bytes => {
        const path = UploadDir + '/' + baseName(file.name);
        FS.writeFile(path, bytes);
        call('vokrel_load_tape', null, ['string'], [path]);
        showStatus(file.name);
    });
}

function cardName() {
    return exists(CardNamePath) ? FS.readFile(CardNamePath, {encoding: 'utf8'}) : '';
}

// Puts an image into socket 0: the card there is taken out first, so that its file is closed.
function insertCard(bytes, name) {
    call('vokrel_sd_card', null, ['string'], ['']);
    FS.writeFile(CardPath, bytes);
    FS.writeFile(CardNamePath, name);
    call('vokrel_sd_card', null, ['string'], [CardFile]);
    document.getElementById('card-name').textContent = name;
    showStatus(name);
    return Store.save();
}

function openCard(file) {
    return readFile(file).then(bytes => insertCard(bytes, baseName(file.name)));
}

function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// A file opened by the user or dropped on the page: by its extension a tape, a card image, or
// else a ROM image, for which the settings dialog asks the setting.
function openFile(file) {
    const name = file.name.toLowerCase();
    if (name.endsWith('.cas')) return loadTape(file);
    if (name.endsWith('.img')) return openCard(file);
    openSettings(file);
    return Promise.resolve();
}

// --- Dialogs ---------------------------------------------------------------------------------

const sdDialog = document.getElementById('sd-dialog');
const settingsDialog = document.getElementById('settings-dialog');

for (const dialog of [sdDialog, settingsDialog]) {
    dialog.querySelector('.close').addEventListener('click', () => dialog.close());
}

function pick(id) {
    const input = document.getElementById(id);
    input.value = '';
    input.click();
}

// The settings dialog. Nothing changes before OK: a ROM image given meanwhile waits in
// `settings.images` (a File, or null for the firmware's own image again).
const settings = {
    controls: {},   // key -> its control
    kinds: {},      // key -> 'file', 'check', 'slot' or 'address'
    shown: {},      // key -> the value it showed at first
    tabs: [],
    pages: [],
    images: {},
    dropped: null,  // a file dropped on the page, waiting for the ROM image it is to be
    romSetting: '', // the setting the ROM file picker is for
};

function setting(key) {
    return call('vokrel_setting', 'string', ['string'], [key]);
}

function button(text, onClick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.addEventListener('click', onClick);
    return b;
}

function buildSettings() {
    const spec = JSON.parse(Module.ccall('vokrel_settings_pages', 'string', [], []));
    document.getElementById('settings-caption').textContent = spec.caption;
    const tabs = document.getElementById('settings-tabs');
    const pages = document.getElementById('settings-pages');
    spec.pages.forEach((title, i) => {
        const tab = button(title, () => showSettingsPage(i));
        tab.setAttribute('role', 'tab');
        const page = document.createElement('div');
        page.setAttribute('role', 'tabpanel');
        tabs.append(tab);
        pages.append(page);
        settings.tabs.push(tab);
        settings.pages.push(page);
    });
    const groups = spec.groups.map(group => {
        const frame = document.createElement('fieldset');
        const legend = document.createElement('legend');
        legend.textContent = group.title;
        frame.append(legend);
        settings.pages[group.page].append(frame);
        return frame;
    });
    for (const field of spec.fields) {
        const row = document.createElement('div');
        row.className = 'row ' + field.kind;
        let control;
        if (field.kind === 'check') {
            control = document.createElement('input');
            control.type = 'checkbox';
            const label = document.createElement('label');
            label.append(control, ' ' + field.text);
            row.append(label);
        } else {
            if (field.kind === 'slot') {
                control = document.createElement('select');
                spec.slots.forEach((text, i) => control.add(new Option(text, String(i - 1))));
            } else if (field.kind === 'address') {
                control = document.createElement('input');
                control.type = 'text';
                control.maxLength = 6;
            } else {
                control = document.createElement('output'); // the image's name
            }
            control.id = 'setting-' + field.key;
            const label = document.createElement('label');
            label.textContent = field.text;
            label.htmlFor = control.id;
            row.append(label, control);
            if (field.kind === 'file') row.append(document.createElement('span'));
        }
        control.dataset.key = field.key;
        settings.controls[field.key] = control;
        settings.kinds[field.key] = field.kind;
        groups[field.group].append(row);
        if (ParallelPortSettings.includes(field.key)) control.disabled = true;
    }
    const lpt = settings.controls[ParallelPortSettings[0]].closest('fieldset');
    const note = document.createElement('p');
    note.className = 'note';
    note.textContent = 'A böngészőből nem érhető el párhuzamos port.';
    lpt.append(note);
}

function showSettingsPage(index) {
    settings.pages.forEach((page, i) => { page.hidden = i !== index; });
    settings.tabs.forEach((tab, i) => tab.setAttribute('aria-selected', i === index ? 'true' : 'false'));
}

// A ROM setting's value as OK would give it: the image given meanwhile, or the one in force.
function imageSetting(key) {
    if (!(key in settings.images)) return setting(key);
    return settings.images[key] ? 'store/rom/' + key : builtInSetting(key);
}

function controlValue(key) {
    const control = settings.controls[key];
    switch (settings.kinds[key]) {
    case 'check': return control.checked ? 'TRUE' : 'FALSE';
    case 'file': return imageSetting(key);
    default: return control.value;
    }
}

// A ROM image's row: its name, "Tallózás..." (or "Ez legyen" for a dropped file) and, for an
// image of the user's own, "Beépített" to go back to the firmware's.
function showImage(key) {
    const value = imageSetting(key);
    const own = value === 'store/rom/' + key;
    const given = settings.images[key];
    settings.controls[key].textContent = given ? given.name : own ? 'saját kép' : (value || '—');
    const buttons = settings.controls[key].parentElement.lastElementChild;
    buttons.replaceChildren(settings.dropped
        ? button('Ez legyen', () => { giveImage(key, settings.dropped); settings.dropped = null; showDropped(); })
        : button('Tallózás...', () => { settings.romSetting = key; pick('rom-file'); }));
    if (own) buttons.append(button('Beépített', () => giveImage(key, null)));
}

function giveImage(key, file) {
    settings.images[key] = file;
    showImage(key);
}

function showDropped() {
    const note = document.getElementById('settings-dropped');
    note.hidden = !settings.dropped;
    note.textContent = settings.dropped ? 'Melyik ROM-kép legyen ez: ' + settings.dropped.name + '?' : '';
    for (const key of RomSettings) showImage(key);
}

// Opens the dialog with the settings in force; `dropped` is a file to use as a ROM image.
function openSettings(dropped) {
    settings.images = {};
    settings.dropped = dropped || null;
    for (const [key, control] of Object.entries(settings.controls)) {
        const value = setting(key);
        switch (settings.kinds[key]) {
        case 'check': control.checked = value === 'TRUE'; break;
        case 'slot': control.value = ['0', '1', '2', '3'].includes(value) ? value : '-1'; break;
        case 'address': control.value = value; break;
        }
        settings.shown[key] = controlValue(key);
    }
    showDropped();
    showSettingsPage(0);
    settingsDialog.showModal();
}

// OK: refused with a box when the machine cannot have it; otherwise the images given are kept,
// the machine takes the changes and the page keeps them.
function settingsOk() {
    const changes = Object.keys(settings.controls).filter(key => controlValue(key) !== settings.shown[key]);
    for (const key of changes) {
        call('vokrel_settings_change', null, ['string', 'string'], [key, controlValue(key)]);
    }
    const refused = call('vokrel_settings_refused', 'string', [], []);
    if (refused) {
        showSettingsPage(settings.pages.findIndex(page => page.contains(settings.controls[refused])));
        settings.controls[refused].focus();
        return Promise.resolve();
    }
    const images = Object.entries(settings.images);
    return Promise.all(images.map(([key, file]) => file ? readFile(file).then(bytes => [key, bytes]) : [key, null]))
        .then(read => {
            for (const [key, bytes] of read) {
                if (bytes) FS.writeFile(RomDir + '/' + key, bytes);
                else if (exists(RomDir + '/' + key)) FS.unlink(RomDir + '/' + key);
            }
            // An image of the user's own replaced by another keeps its setting: the machine is
            // told, so that it loads the new one.
            call('vokrel_settings_apply', null, ['number'], [read.length ? 1 : 0]);
            settingsDialog.close();
            return Store.save();
        });
}

document.getElementById('tape-file').addEventListener('change', event => {
    if (event.target.files.length) loadTape(event.target.files[0]);
});
document.getElementById('card-file').addEventListener('change', event => {
    if (event.target.files.length) openCard(event.target.files[0]);
});
document.getElementById('rom-file').addEventListener('change', event => {
    if (event.target.files.length && settings.romSetting) giveImage(settings.romSetting, event.target.files[0]);
});
document.getElementById('settings-ok').addEventListener('click', settingsOk);
document.getElementById('card-open').addEventListener('click', () => pick('card-file'));
document.getElementById('card-download').addEventListener('click', () => {
    download(new Blob([FS.readFile(CardPath)], {type: 'application/octet-stream'}), cardName() || 'card.img');
});
document.getElementById('card-demo').addEventListener('click', () => {
    insertCard(FS.readFile(DemoCardPath), baseName(DemoCardPath));
});

// --- Toolbar ---------------------------------------------------------------------------------

function runCommand(command, button) {
    switch (command) {
    case Commands.LoadTape: pick('tape-file'); break;
    case Commands.SdCard:
        document.getElementById('card-name').textContent = cardName();
        sdDialog.showModal();
        break;
    case Commands.Screenshot:
        // The last complete frame shown, as the desktop saves it.
        canvas.toBlob(blob => download(blob, 'screen.png'), 'image/png');
        break;
    case Commands.Settings: openSettings(null); break;
    case Commands.ColourSwitch:
        button.setAttribute('aria-pressed', call('vokrel_colour_switch', 'number', [], []) ? 'true' : 'false');
        break;
    case Commands.Reset: call('vokrel_reset', null, [], []); break;
    case Commands.Paste:
        if (navigator.clipboard && navigator.clipboard.readText) {
            navigator.clipboard.readText().then(typeText, () => showStatus('A vágólap nem olvasható: Ctrl+Shift+V'));
        }
        break;
    case Commands.KeyboardMode: setKeyboardMode(keyboardMode() ? 0 : 1); break;
    }
}

function setUpToolbar() {
    for (const button of document.querySelectorAll('#toolbar button[data-command]')) {
        const command = Number(button.dataset.command);
        button.title = Module.ccall('vokrel_tooltip', 'string', ['number'], [command]);
        button.addEventListener('click', () => runCommand(command, button));
    }
    document.getElementById('full-screen').addEventListener('click', toggleFullScreen);
    for (const button of document.querySelectorAll('#toolbar button')) {
        // The toolbar never keeps the focus: keys belong to the guest.
        button.addEventListener('mousedown', event => event.preventDefault());
    }
}

// --- The picture -----------------------------------------------------------------------------

function layOut() {
    const out = Module._malloc(16);
    Module._vokrel_fit(screenArea.clientWidth, screenArea.clientHeight, out);
    const [x, y, width, height] = HEAP32.subarray(out >> 2, (out >> 2) + 4);
    Module._free(out);
    canvas.style.left = x + 'px';
    canvas.style.top = y + 'px';
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
}

function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (screenArea.requestFullscreen) screenArea.requestFullscreen().catch(() => {});
}

// The pointer over the picture, in the picture's own pixels.
function pointerAt(event) {
    const box = canvas.getBoundingClientRect();
    const x = Math.floor((event.clientX - box.left) * canvas.width / box.width);
    const y = Math.floor((event.clientY - box.top) * canvas.height / box.height);
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) Module._vokrel_pointer_leave(session);
    else Module._vokrel_pointer_move(session, x, y);
}

function setUpPointer() {
    canvas.addEventListener('pointermove', pointerAt);
    canvas.addEventListener('pointerleave', () => Module._vokrel_pointer_leave(session));
    canvas.addEventListener('pointerdown', event => {
        Module.vokrelHost.startSound();
        pointerAt(event);
        if (event.button === 0 || event.button === 2) Module._vokrel_pointer_button(session, event.button === 0, 1);
    });
    canvas.addEventListener('pointerup', event => {
        if (event.button === 0 || event.button === 2) Module._vokrel_pointer_button(session, event.button === 0, 0);
    });
    canvas.addEventListener('contextmenu', event => event.preventDefault());
}

// --- Keys ------------------------------------------------------------------------------------

// Keys the browser keeps: reload and its developer tools.
const BrowserKeys = new Set(['F5', 'F12']);
const KeyboardModeKey = 'vokrel.keyboardMode';
const KeyboardHints = [
    'Billentyűk a karakterük szerint – Ctrl+Shift+K: a helyük szerint (játékokhoz)',
    'Billentyűk a helyük szerint, mint a magyar billentyűzeten – Ctrl+Shift+K: a karakterük szerint',
];

function dialogOpen() {
    return document.querySelector('dialog[open]') !== null;
}

function keyboardMode() {
    return call('vokrel_keyboard_mode', 'number', ['number'], [-1]);
}

// 0: keys type the characters they type on the user's layout; 1: keys by their places on a
// Hungarian keyboard. The browser keeps the choice.
function setKeyboardMode(mode) {
    mode = call('vokrel_keyboard_mode', 'number', ['number'], [mode]);
    localStorage.setItem(KeyboardModeKey, String(mode));
    document.querySelector('#toolbar button[data-command="40008"]').setAttribute('aria-pressed', mode ? 'true' : 'false');
    document.getElementById('keyboard-hint').textContent = KeyboardHints[mode];
}

// Types text into the guest through the machine's key queue; the status counts what it skipped.
function typeText(text) {
    if (!session) return;
    const bytes = new TextEncoder().encode(text);
    const buffer = Module._malloc(bytes.length + 1);
    HEAPU8.set(bytes, buffer);
    HEAPU8[buffer + bytes.length] = 0;
    const skipped = Module._vokrel_paste(session, buffer);
    Module._free(buffer);
    showStatus(skipped ? skipped + ' karakter kimaradt' : '');
}

function onKey(event, down) {
    if (!session || dialogOpen() || BrowserKeys.has(event.code)) return;
    if (down) Module.vokrelHost.startSound();
    // Ctrl+Shift+V is the browser's: its paste event brings the text.
    if (down && event.ctrlKey && event.shiftKey && event.key.toUpperCase() === 'V') return;
    event.preventDefault();
    const action = call('vokrel_key', 'number', ['string', 'string', 'number', 'number'],
                        [event.code, event.key, down ? 1 : 0, event.repeat ? 1 : 0]);
    if (action === 1) toggleFullScreen();
    if (action === 2) setKeyboardMode(keyboardMode() ? 0 : 1);
}

function setUpKeys() {
    addEventListener('keydown', event => onKey(event, true));
    addEventListener('keyup', event => onKey(event, false));
    addEventListener('blur', () => { if (session) Module._vokrel_focus_lost(session); });
    document.addEventListener('paste', event => {
        if (!session || dialogOpen()) return;
        event.preventDefault();
        typeText(event.clipboardData.getData('text/plain'));
    });
    const kept = localStorage.getItem(KeyboardModeKey);
    setKeyboardMode(kept === '0' || kept === '1' ? Number(kept) : keyboardMode());
}

// --- Dropping files --------------------------------------------------------------------------

function setUpDrop() {
    document.addEventListener('dragover', event => {
        event.preventDefault();
        screenArea.classList.add('dragging');
    });
    document.addEventListener('dragleave', () => screenArea.classList.remove('dragging'));
    document.addEventListener('drop', event => {
        event.preventDefault();
        screenArea.classList.remove('dragging');
        if (event.dataTransfer.files.length) openFile(event.dataTransfer.files[0]);
    });
}

// --- Start -----------------------------------------------------------------------------------

var Module = {
    canvas: canvas,
    noInitialRun: true,
    preRun: [mountStore],
    onRuntimeInitialized() {
        prepareStartDirectory();
        Module.callMain([]);
    },
    vokrelStarted(started) {
        session = started;
        if (new URLSearchParams(location.search).has('paused')) call('vokrel_set_running', null, ['number'], [0]);
        setUpToolbar();
        buildSettings();
        setUpPointer();
        setUpKeys();
        setUpDrop();
        Store.watch();
        addEventListener('resize', layOut);
        document.addEventListener('fullscreenchange', layOut);
        layOut();
        resolveReady();
    },
    vokrelStatus: showStatus,
    print: text => console.log(text),
    printErr: text => console.error(text),
};

// What tests and benchmarks look at (tests/web/page_test.py, scripts/bench).
window.vokrel = {
    ready,
    get session() { return session; },
    tstates: () => call('vokrel_guest_tstates', 'number', [], []),
    frames: () => call('vokrel_guest_frames', 'number', [], []),
    setRunning: running => call('vokrel_set_running', null, ['number'], [running ? 1 : 0]),
    runFrames: count => call('vokrel_run_frames', null, ['number'], [count]),
    mainRam: (offset, length) => {
        const ram = call('vokrel_main_ram', 'number', [], []);
        return Array.from(HEAPU8.subarray(ram + offset, ram + offset + length));
    },
    peek: address => call('vokrel_peek', 'number', ['number'], [address]),
    keyboardMode,
    setKeyboardMode,
    typeText,
    tapSound: () => { Module.vokrelHost.tap = []; },
    tapped: () => Module.vokrelHost.tap,
    soundRunning: () => Module.vokrelHost.running(),
    flushStore: () => Store.flush(),
    card: () => Array.from(FS.readFile(CardPath)),
    cardName,
};
