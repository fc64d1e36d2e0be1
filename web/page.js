// The page around the machine (vokrel.js, built from app/web_main.cpp): its file system and the
// browser storage behind it, the toolbar and its dialogs, files opened or dropped, keys, the
// pointer over the picture, the picture's place on the page and full screen.
//
// The page's file system: /vokrel is the start directory, filled from vokrel.data (the firmware's
// ROM images, emu.ini and the demo card); /vokrel/store is kept in the browser (IndexedDB): ROM
// images the user supplied (rom/<setting>) and the settings changed in the settings dialog
// (settings.ini, written by the machine). The SD cards are kept block by block by the card store
// (card_store.js); the browser remembers which of them is in socket 0. The page appends to emu.ini
// what it keeps, so that the machine starts with them as with any settings.
'use strict';

const StartDir = '/vokrel';
const StoreDir = StartDir + '/store';
// A card kept by an older page, in the file store as a whole.
const OldCardPath = StoreDir + '/card.img';
const OldCardNamePath = StoreDir + '/card.name';
const SocketCardKey = 'vokrel.card'; // the id of the card in socket 0, or 'none'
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
const loading = document.getElementById('loading');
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
    saving: Promise.resolve(),

    // Saves what changed in /vokrel/store into IndexedDB, after the save under way if there is one.
    save() {
        this.saving = this.saving.then(() => new Promise(resolve => {
            FS.syncfs(false, error => {
                if (error) console.error('vokrel: the browser storage refused the files', error);
                resolve();
            });
        }));
        return this.saving;
    },
};

// The card in socket 0: its id, or 0 for none.
let socketCard = 0;

// Every write is kept: stored shortly after it is made, at once when the page is hidden or goes
// away, and leaving asks while a write is not yet stored.
function keepWrites() {
    CardStore.onError = error => showStatus('A böngésző nem tárolta a kártyát: ' + (error ? error.name : ''));
    addEventListener('pagehide', () => CardStore.flush());
    document.addEventListener('visibilitychange', () => { if (document.hidden) CardStore.flush(); });
    addEventListener('beforeunload', event => {
        CardStore.flush();
        if (CardStore.pending()) {
            event.preventDefault();
            event.returnValue = '';
        }
    });
}

function mountStore() {
    FS.mkdirTree(StoreDir);
    FS.mount(FS.filesystems.IDBFS, {}, StoreDir);
    addRunDependency('vokrel-store');
    FS.syncfs(true, error => {
        if (error) console.error('vokrel: the browser storage could not be read', error);
        removeRunDependency('vokrel-store');
    });
    addRunDependency('vokrel-cards');
    CardStore.open().catch(error => console.error('vokrel: the browser keeps no cards', error))
        .then(() => removeRunDependency('vokrel-cards'));
}

// The card for socket 0 at start, loaded: the one in it last time; a card an older page kept, or
// else the demo card, when the browser keeps none.
function prepareCard() {
    let first = Promise.resolve();
    if (CardStore.db && exists(OldCardPath)) {
        const name = exists(OldCardNamePath) ? FS.readFile(OldCardNamePath, {encoding: 'utf8'}) : 'card.img';
        first = CardStore.add(FS.readFile(OldCardPath), name).then(card => {
            localStorage.setItem(SocketCardKey, String(card.id));
            FS.unlink(OldCardPath);
            if (exists(OldCardNamePath)) FS.unlink(OldCardNamePath);
            return Store.save();
        });
    } else if (CardStore.db && CardStore.cards.length === 0) {
        first = CardStore.add(FS.readFile(DemoCardPath), baseName(DemoCardPath))
            .then(card => localStorage.setItem(SocketCardKey, String(card.id)));
    }
    return first.then(() => {
        const kept = localStorage.getItem(SocketCardKey);
        const card = CardStore.card(Number(kept)) || (kept === 'none' ? null : CardStore.cards[0]);
        if (!card) return;
        return CardStore.load(card.id).then(() => { socketCard = card.id; });
    }).catch(error => console.error('vokrel: the kept card could not be read', error));
}

// Before the machine starts: emu.ini extended with the card in socket 0 and the kept ROM images.
function prepareStartDirectory() {
    const lines = ['', '; the page\'s own'];
    // The kept settings first: the card and the ROM images the page keeps win over them.
    if (exists(StartDir + '/' + SettingsFile)) lines.push('IncludeConfig = ' + SettingsFile);
    if (CardStore.db) lines.push(socketCard ? 'SDState0 = 3' : 'SDState0 = 0', 'SDImage0 = ' + cardSetting(socketCard));
    // else a browser that keeps nothing: the demo card of emu.ini, its writes lost on leaving.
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

// The notes the desktop leaves in its title for what a file brought, in the same words.
// 12345 -> "12 345".
function groupedNumber(value) {
    return String(value).replace(/\B(?=(\d{3})+$)/g, ' ');
}

// A tape loads its bytes past the 144-byte header, at most TapeLimit of them.
const TapeHeader = 144;
const TapeLimit = 58897;

function tapeLoadNote(name, size) {
    const bytes = Math.min(Math.max(size - TapeHeader, 0), TapeLimit);
    return bytes ? 'Betöltve: ' + name + ', ' + groupedNumber(bytes) + ' bájt' : name + ' üres';
}

function cardSizeNote(socket, name, bytes) {
    return 'SD' + socket + ': ' + name + ' mérete ' + groupedNumber(bytes) + ' bájt, nem 512 többszöröse; a végéből ' +
           groupedNumber(bytes % 512) + ' bájt kimarad';
}

function loadTape(file) {
    return readFile(file).then(bytes => {
        const path = UploadDir + '/' + baseName(file.name);
        FS.writeFile(path, bytes);
        call('vokrel_load_tape', null, ['string'], [path]);
        showStatus(tapeLoadNote(file.name, bytes.length));
    });
}

function cardSetting(id) {
    return id ? CardStore.path(id).slice(StartDir.length + 1) : '';
}

function cardName() {
    const card = CardStore.card(socketCard);
    return card ? card.name : '';
}

// Puts a kept card into socket 0 (0: empties it); the browser remembers the choice.
function insertCard(id) {
    return (id ? CardStore.load(id) : Promise.resolve()).then(() => {
        const old = socketCard;
        call('vokrel_sd_card', null, ['string'], ['']);
        socketCard = id;
        call('vokrel_sd_card', null, ['string'], [cardSetting(id)]);
        localStorage.setItem(SocketCardKey, id ? String(id) : 'none');
        if (old && old !== id) CardStore.unload(old);
        showStatus(id ? cardName() : 'Nincs SD kártya');
        showCards();
    });
}

// A question on the page: resolves to the text of the button chosen ('' when closed).
function ask(caption, text, answers) {
    return new Promise(resolve => {
        const dialog = document.createElement('dialog');
        dialog.className = 'vokrel-message question';
        const title = document.createElement('h2');
        title.textContent = caption;
        const body = document.createElement('p');
        body.textContent = text;
        const buttons = document.createElement('div');
        buttons.className = 'buttons';
        let answer = '';
        for (const text of answers) buttons.append(button(text, () => { answer = text; dialog.close(); }));
        dialog.addEventListener('close', () => {
            dialog.remove();
            resolve(answer);
        });
        dialog.append(title, body, buttons);
        document.body.append(dialog);
        dialog.showModal();
    });
}

function downloadCard(card) {
    return CardStore.flushed().then(() => CardStore.image(card.id)).then(blob => download(blob, card.name));
}

// A kept card that is to go: asks first, and offers to download it before.
function confirmLoss(card, question, yes) {
    return ask('SD kártya', question, ['Letöltés', yes, 'Mégsem']).then(answer => {
        if (answer === 'Letöltés') return downloadCard(card).then(() => confirmLoss(card, question, yes));
        return answer === yes;
    });
}

// A new kept card from an image (a File or bytes). A kept card of the same name is replaced only
// when the user says so, or both are kept; the new card goes into socket 0.
function addCard(source, name) {
    const size = source instanceof Uint8Array ? source.length : source.size;
    if (size < 512) {
        showStatus(name + ': nem kártyakép');
        return Promise.resolve();
    }
    const same = CardStore.byName(name);
    const asking = same
        ? ask('SD kártya', 'A böngésző már őriz egy ' + name + ' nevű kártyát, benne mindazzal, amit a gép ráírt. ' +
              'Lecseréli az újra? A régit előbb letöltheti.', ['Letöltés', 'Csere', 'Mindkettő megmarad', 'Mégsem'])
        : Promise.resolve('');
    return asking.then(answer => {
        if (answer === 'Letöltés') return downloadCard(same).then(() => addCard(source, name));
        if (answer === 'Mégsem' || (same && answer === '')) return;
        let kept = name;
        for (let n = 2; answer === 'Mindkettő megmarad' && CardStore.byName(kept); ++n) kept = name.replace(/(\.[^.]*)?$/, '-' + n + '$&');
        showStatus('Kártya tárolása: ' + kept + '…');
        return CardStore.add(source, kept).then(card => {
            const replaced = answer === 'Csere' ? same : null;
            return insertCard(card.id).then(() => {
                if (replaced) return CardStore.remove(replaced.id);
            }).then(() => {
                showCards();
                if (size % 512) showStatus(cardSizeNote(0, kept, size));
            });
        }, error => showStatus('A böngésző nem tárolta a kártyát: ' + (error ? error.name : '')));
    });
}

// --- Snapshots --------------------------------------------------------------------------------

// F5 keeps one snapshot in the browser under the desktop's file name; F8 puts it back. Snapshots
// download and open as files in the desktop's format.
const SnapshotName = 'vokrel.snap';

// The machine as it is now, or null after a box saying why it cannot be saved.
function makeSnapshot() {
    const length = call('vokrel_snapshot_make', 'number', [], []);
    if (!length) return null;
    const bytes = call('vokrel_snapshot_bytes', 'number', [], []);
    return HEAPU8.slice(bytes, bytes + length);
}

function restoreSnapshot(bytes, name) {
    const buffer = Module._malloc(bytes.length);
    HEAPU8.set(bytes, buffer);
    const restored = Module._vokrel_snapshot_restore(session, buffer, bytes.length);
    Module._free(buffer);
    if (restored) showStatus('Pillanatkép betöltve: ' + name);
    return restored;
}

function saveSnapshot() {
    const bytes = makeSnapshot();
    if (!bytes) return Promise.resolve();
    return CardStore.putSnapshot(SnapshotName, bytes).then(() => showStatus('Pillanatkép elmentve: ' + SnapshotName),
        error => showStatus('A böngésző nem tárolta a pillanatképet: ' + (error ? error.name : '')));
}

function loadSnapshot() {
    return CardStore.getSnapshot(SnapshotName).then(bytes => {
        if (bytes) restoreSnapshot(bytes, SnapshotName);
        else showStatus('Nincs elmentett pillanatkép (F5 menti)');
    });
}

function downloadSnapshot() {
    const bytes = makeSnapshot();
    if (bytes) download(new Blob([bytes], {type: 'application/octet-stream'}), SnapshotName);
}

function openSnapshot(file) {
    return readFile(file).then(bytes => restoreSnapshot(bytes, file.name));
}

function openCard(file) {
    return addCard(file, baseName(file.name));
}

function removeCard(card) {
    return confirmLoss(card, 'Törli a kártyát: ' + card.name + '? A törölt kártya nem hozható vissza.', 'Törlés')
        .then(yes => {
            if (!yes) return;
            return (socketCard === card.id ? insertCard(0) : Promise.resolve())
                .then(() => CardStore.remove(card.id)).then(showCards);
        });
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
    if (name.endsWith('.snap')) return openSnapshot(file);
    openSettings(file);
    return Promise.resolve();
}

// --- Dialogs ---------------------------------------------------------------------------------

const sdDialog = document.getElementById('sd-dialog');
const settingsDialog = document.getElementById('settings-dialog');
const snapshotDialog = document.getElementById('snapshot-dialog');

for (const dialog of [sdDialog, settingsDialog, snapshotDialog]) {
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
    const layout = JSON.parse(Module.ccall('vokrel_settings_pages', 'string', [], []));
    document.getElementById('settings-caption').textContent = layout.caption;
    const tabs = document.getElementById('settings-tabs');
    const pages = document.getElementById('settings-pages');
    layout.pages.forEach((title, i) => {
        const tab = button(title, () => showSettingsPage(i));
        tab.setAttribute('role', 'tab');
        const page = document.createElement('div');
        page.setAttribute('role', 'tabpanel');
        tabs.append(tab);
        pages.append(page);
        settings.tabs.push(tab);
        settings.pages.push(page);
    });
    const groups = layout.groups.map(group => {
        const frame = document.createElement('fieldset');
        const legend = document.createElement('legend');
        legend.textContent = group.title;
        frame.append(legend);
        settings.pages[group.page].append(frame);
        return frame;
    });
    for (const field of layout.fields) {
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
                layout.slots.forEach((text, i) => control.add(new Option(text, String(i - 1))));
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
document.getElementById('snapshot-file').addEventListener('change', event => {
    if (event.target.files.length) openSnapshot(event.target.files[0]).then(() => snapshotDialog.close());
});
document.getElementById('snapshot-save').addEventListener('click', () => saveSnapshot().then(() => snapshotDialog.close()));
document.getElementById('snapshot-load').addEventListener('click', () => loadSnapshot().then(() => snapshotDialog.close()));
document.getElementById('snapshot-download').addEventListener('click', downloadSnapshot);
document.getElementById('snapshot-open').addEventListener('click', () => pick('snapshot-file'));
document.getElementById('card-eject').addEventListener('click', () => insertCard(0));
document.getElementById('card-demo').addEventListener('click', () => addCard(FS.readFile(DemoCardPath), baseName(DemoCardPath)));

// The SD dialog's list: every kept card, the one in socket 0 marked, each with its buttons.
function showCards() {
    const list = document.getElementById('card-list');
    list.replaceChildren();
    for (const card of CardStore.cards) {
        const row = document.createElement('li');
        row.dataset.card = card.id;
        const name = document.createElement('span');
        name.className = 'name';
        name.textContent = card.name;
        const size = document.createElement('span');
        size.className = 'size';
        size.textContent = (card.size / 1048576).toFixed(card.size < 10485760 ? 1 : 0) + ' MiB';
        row.append(name, size);
        if (card.id === socketCard) {
            row.classList.add('inserted');
            const mark = document.createElement('span');
            mark.className = 'mark';
            mark.textContent = 'behelyezve';
            row.append(mark);
        } else {
            row.append(button('Behelyezés', () => insertCard(card.id)));
        }
        row.append(button('Letöltés', () => downloadCard(card)), button('Törlés', () => removeCard(card)));
        list.append(row);
    }
    document.getElementById('card-name').textContent = cardName() || 'nincs kártya';
    document.getElementById('card-eject').disabled = !socketCard;
}

// --- Toolbar ---------------------------------------------------------------------------------

function runCommand(command, button) {
    switch (command) {
    case Commands.LoadTape: pick('tape-file'); break;
    case Commands.SdCard:
        showCards();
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
    document.getElementById('snapshot').addEventListener('click', () => snapshotDialog.showModal());
    for (const button of document.querySelectorAll('#toolbar button')) {
        // The toolbar never keeps the focus: keys belong to the guest.
        button.addEventListener('mousedown', event => event.preventDefault());
    }
}

// --- The picture -----------------------------------------------------------------------------

// The picture as large as fits: a whole multiple of its size in the screen's own pixels where at
// least one fits, so that every guest pixel is as wide as every other; else scaled down to fit.
function layOut() {
    const ratio = devicePixelRatio || 1;
    const areaWidth = screenArea.clientWidth;
    const areaHeight = screenArea.clientHeight;
    const times = Math.floor(Math.min(areaWidth * ratio / canvas.width, areaHeight * ratio / canvas.height));
    let x, y, width, height;
    if (times >= 1) {
        width = canvas.width * times / ratio;
        height = canvas.height * times / ratio;
        x = Math.floor((areaWidth - width) / 2);
        y = Math.floor((areaHeight - height) / 2);
    } else {
        const out = Module._malloc(16);
        Module._vokrel_fit(areaWidth, areaHeight, out);
        [x, y, width, height] = HEAP32.subarray(out >> 2, (out >> 2) + 4);
        Module._free(out);
    }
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
    if (!session || dialogOpen()) return;
    if (down) Module.vokrelHost.startSound();
    // Ctrl+Shift+V is the browser's: its paste event brings the text.
    if (down && event.ctrlKey && event.shiftKey && event.key.toUpperCase() === 'V') return;
    event.preventDefault();
    const action = call('vokrel_key', 'number', ['string', 'string', 'number', 'number'],
                        [event.code, event.key, down ? 1 : 0, event.repeat ? 1 : 0]);
    switch (action) {
    case 1: toggleFullScreen(); break;
    case 2: setKeyboardMode(keyboardMode() ? 0 : 1); break;
    case 3: saveSnapshot(); break;
    case 4: loadSnapshot(); break;
    case 5: setWarp(true); break;
    case 6: setWarp(false); break;
    }
}

// F12: the guest as fast as the page can run it, muted; the status shows the speed. F5 and F12 are
// the page's, as on the desktop: the browser's reload and developer tools stay on their other keys.
function setWarp(on) {
    Module.vokrelHost.mute(on);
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
    cardStore: CardStore, // the kept cards, for the machine (platform/web/web_host.js)
    noInitialRun: true,
    preRun: [mountStore],
    // The page's data arriving: Emscripten's progress ("... (done/total)"), then the card.
    setStatus(text) {
        const progress = /\((\d+)\/(\d+)\)/.exec(text);
        loading.textContent = progress ? 'Betöltés… ' + Math.floor(100 * progress[1] / progress[2]) + '%' : 'Betöltés…';
    },
    onRuntimeInitialized() {
        loading.textContent = 'A kártya betöltése…';
        prepareCard().then(() => {
            prepareStartDirectory();
            Module.callMain([]);
        });
    },
    vokrelStarted(started) {
        session = started;
        if (new URLSearchParams(location.search).has('paused')) call('vokrel_set_running', null, ['number'], [0]);
        setUpToolbar();
        buildSettings();
        setUpPointer();
        setUpKeys();
        setUpDrop();
        keepWrites();
        addEventListener('resize', layOut);
        document.addEventListener('fullscreenchange', layOut);
        layOut();
        loading.hidden = true;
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
    runGuestFrames: count => call('vokrel_run_guest_frames', null, ['number'], [count]),
    mainRam: (offset, length) => {
        const ram = call('vokrel_main_ram', 'number', [], []);
        return Array.from(HEAPU8.subarray(ram + offset, ram + offset + length));
    },
    peek: address => call('vokrel_peek', 'number', ['number'], [address]),
    keyboardMode,
    setKeyboardMode,
    typeText,
    tapSound: () => Module.vokrelHost.startTap(),
    tapped: () => Module.vokrelHost.tap,
    // How long a guest sample waits on average before it is heard, in ms: half a machine buffer
    // while the buffer fills, the worklet's queue, and the browser's own parts (base, output).
    soundLatency: () => {
        const host = Module.vokrelHost;
        const queued = host.lags.reduce((sum, lag) => sum + lag, 0) / Math.max(host.lags.length, 1);
        return [1000 * (512 + queued) / host.GuestRate, 1000 * host.context.baseLatency,
                1000 * (host.context.outputLatency || 0)];
    },
    soundStep: () => Module.vokrelHost.steps.reduce((sum, step) => sum + step, 0) / Module.vokrelHost.steps.length,
    soundRunning: () => Module.vokrelHost.running(),
    flushStore: () => Promise.all([Store.save(), CardStore.flushed()]),
    cardName,
    // Bytes of the card in socket 0, as the guest reads them.
    cardBytes: (offset, length) => {
        const out = new Uint8Array(length);
        return CardStore.read(socketCard, offset, out) ? Array.from(out) : null;
    },
    // Resolves at the guest's next write to a card.
    nextCardWrite: () => new Promise(resolve => {
        const write = CardStore.write;
        CardStore.write = function(...args) {
            CardStore.write = write;
            const done = write.apply(CardStore, args);
            resolve(performance.now());
            return done;
        };
    }),
    cardPending: () => CardStore.pending(),
    cardWrites: () => CardStore.writes,
    flushTimes: () => CardStore.flushTimes,
};
