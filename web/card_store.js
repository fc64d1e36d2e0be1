// The SD cards the page keeps in the browser, and its snapshot (F5). Each card is a row of the IndexedDB store `cards`
// ({id, name, size}) and its 64 KiB blocks in the store `blocks`, keyed [id, block number]; a block
// that was never written and is all zero is not stored. A card in use is held as its stored blocks
// (the machine reads and writes them through platform/web/web_block_device.cpp, under the name
// "/vokrel/cards/<id>/<name>"), so a large card that is mostly empty costs little memory.
//
// Blocks the guest writes are marked dirty and stored by one transaction per flush, started by a
// timer at most FlushDelay after the first write, outside the frame callback: the puts copy the
// blocks at once, the browser writes them meanwhile. When the page is hidden or goes away a flush
// starts at once, in the event's own handler, so the browser has every block before the page is
// gone; until a flush has completed, leaving the page asks first.
'use strict';

const CardBlockSize = 65536;
const CardPathPrefix = '/vokrel/cards/';

function allZero(bytes) {
    const aligned = bytes.byteOffset % 4 === 0 ? bytes.length >> 2 : 0;
    const words = new Uint32Array(bytes.buffer, bytes.byteOffset, aligned);
    for (let i = 0; i < words.length; ++i) {
        if (words[i] !== 0) return false;
    }
    for (let i = aligned * 4; i < bytes.length; ++i) {
        if (bytes[i] !== 0) return false;
    }
    return true;
}

const CardStore = {
    FlushDelay: 50, // ms after the first unsaved write
    db: null,
    cards: [],        // {id, name, size}, by id
    loaded: new Map(), // id -> Map(block number -> Uint8Array)
    dirty: new Map(),  // id -> Set of block numbers
    firstDirty: 0,     // performance.now() of the oldest unsaved write
    timer: 0,
    inFlight: 0,       // flushes whose transaction has not completed
    flushTimes: [],    // ms from a write to its block being stored, one figure a flush
    writes: 0,         // the guest's writes so far
    settledWaiters: [],
    onError: null,     // (text) => void: the page tells the user

    // Opens the database and reads the list of cards.
    open() {
        return new Promise((resolve, reject) => {
            const request = indexedDB.open('vokrel-kept', 1);
            request.onupgradeneeded = () => {
                request.result.createObjectStore('cards', {keyPath: 'id'});
                request.result.createObjectStore('blocks');
                request.result.createObjectStore('snapshots');
            };
            request.onerror = () => reject(request.error);
            request.onsuccess = () => {
                this.db = request.result;
                const read = this.db.transaction('cards').objectStore('cards').getAll();
                read.onsuccess = () => {
                    this.cards = read.result;
                    resolve();
                };
                read.onerror = () => reject(read.error);
            };
        });
    },

    card(id) {
        return this.cards.find(card => card.id === id) || null;
    },

    byName(name) {
        return this.cards.find(card => card.name === name) || null;
    },

    path(id) {
        return CardPathPrefix + id + '/' + this.card(id).name;
    },

    // Reads a card's stored blocks into memory; resolves when it can be put into a socket.
    load(id) {
        if (this.loaded.has(id)) return Promise.resolve();
        return new Promise((resolve, reject) => {
            const range = IDBKeyRange.bound([id, 0], [id, Infinity]);
            const store = this.db.transaction('blocks').objectStore('blocks');
            const keys = store.getAllKeys(range);
            const values = store.getAll(range);
            values.onsuccess = () => {
                const blocks = new Map();
                keys.result.forEach((key, i) => blocks.set(key[1], values.result[i]));
                if (!this.loaded.has(id)) this.loaded.set(id, blocks);
                resolve();
            };
            values.onerror = () => reject(values.error);
        });
    },

    // Lets go of a card's blocks in memory (it stays in the browser).
    unload(id) {
        if (!this.dirty.has(id)) this.loaded.delete(id);
    },

    // The machine's side: a name of a loaded card, its reads and writes.
    openPath(path) {
        if (!path.startsWith(CardPathPrefix)) return null;
        const card = this.card(parseInt(path.slice(CardPathPrefix.length), 10));
        return card && this.loaded.has(card.id) ? card : null;
    },

    // Calls visit(block number, offset in the block, offset in the transfer, length) for each
    // block a transfer of `length` bytes at `position` touches.
    pieces(position, length, visit) {
        for (let done = 0; done < length;) {
            const index = Math.floor((position + done) / CardBlockSize);
            const offset = position + done - index * CardBlockSize;
            const part = Math.min(length - done, CardBlockSize - offset);
            visit(index, offset, done, part);
            done += part;
        }
    },

    read(id, position, out) {
        const card = this.card(id);
        const blocks = this.loaded.get(id);
        if (!card || !blocks || position + out.length > card.size) return false;
        this.pieces(position, out.length, (index, offset, done, length) => {
            const block = blocks.get(index);
            if (block) out.set(block.subarray(offset, offset + length), done);
            else out.fill(0, done, done + length);
        });
        return true;
    },

    write(id, position, data) {
        const card = this.card(id);
        const blocks = this.loaded.get(id);
        if (!card || !blocks || position + data.length > card.size) return false;
        let dirty = this.dirty.get(id);
        if (!dirty) this.dirty.set(id, dirty = new Set());
        this.pieces(position, data.length, (index, offset, done, length) => {
            let block = blocks.get(index);
            if (!block) blocks.set(index, block = new Uint8Array(CardBlockSize));
            block.set(data.subarray(done, done + length), offset);
            dirty.add(index);
        });
        ++this.writes;
        if (!this.firstDirty) this.firstDirty = performance.now();
        if (!this.timer) this.timer = setTimeout(() => this.flush(), this.FlushDelay);
        return true;
    },

    // True while a write is not yet in the browser's storage.
    pending() {
        return this.dirty.size > 0 || this.inFlight > 0;
    },

    // Stores every dirty block in one transaction, started now.
    flush() {
        clearTimeout(this.timer);
        this.timer = 0;
        if (this.dirty.size === 0 || !this.db) return;
        const dirty = this.dirty;
        const since = this.firstDirty;
        this.dirty = new Map();
        this.firstDirty = 0;
        const transaction = this.db.transaction('blocks', 'readwrite');
        const store = transaction.objectStore('blocks');
        for (const [id, indices] of dirty) {
            const blocks = this.loaded.get(id);
            // A put copies the block now: later writes go into the next flush.
            for (const index of indices) store.put(blocks.get(index), [id, index]);
        }
        ++this.inFlight;
        transaction.oncomplete = () => {
            this.flushTimes.push(performance.now() - since);
            this.settled();
        };
        transaction.onabort = () => {
            // Not stored: the blocks are written again by the next flush.
            for (const [id, indices] of dirty) {
                if (!this.card(id)) continue;
                let again = this.dirty.get(id);
                if (!again) this.dirty.set(id, again = new Set());
                for (const index of indices) again.add(index);
            }
            if (!this.firstDirty) this.firstDirty = since;
            if (this.onError) this.onError(transaction.error);
            this.settled();
        };
        if (transaction.commit) transaction.commit();
    },

    settled() {
        --this.inFlight;
        if (this.pending()) return;
        const waiters = this.settledWaiters;
        this.settledWaiters = [];
        for (const resolve of waiters) resolve();
    },

    // Resolves once every write so far is stored.
    flushed() {
        this.flush();
        if (!this.pending()) return Promise.resolve();
        return new Promise(resolve => this.settledWaiters.push(resolve));
    },

    // A new card from an image, read in slices so that a large image is never in memory whole;
    // all-zero blocks are left out. The card is listed (and kept) only once every block is stored.
    // `source`: a File or a Uint8Array.
    add(source, name) {
        const bytesGiven = source instanceof Uint8Array;
        const size = bytesGiven ? source.length : source.size;
        const id = this.cards.reduce((most, card) => Math.max(most, card.id), 0) + 1;
        const blocks = new Map();
        const slice = 64 * CardBlockSize;
        const readSlice = at => bytesGiven ? Promise.resolve(source.subarray(at, at + slice))
            : source.slice(at, at + slice).arrayBuffer().then(buffer => new Uint8Array(buffer));
        const storeSlice = (at, bytes) => new Promise((resolve, reject) => {
            const transaction = this.db.transaction('blocks', 'readwrite');
            const store = transaction.objectStore('blocks');
            for (let offset = 0; offset < bytes.length; offset += CardBlockSize) {
                const part = bytes.subarray(offset, offset + CardBlockSize);
                if (allZero(part)) continue;
                const block = new Uint8Array(CardBlockSize);
                block.set(part);
                const index = (at + offset) / CardBlockSize;
                blocks.set(index, block);
                store.put(block, [id, index]);
            }
            transaction.oncomplete = resolve;
            transaction.onabort = () => reject(transaction.error);
        });
        const card = {id, name, size};
        const next = at => at >= size ? Promise.resolve()
            : readSlice(at).then(bytes => storeSlice(at, bytes)).then(() => next(at + slice));
        return next(0).then(() => new Promise((resolve, reject) => {
            const transaction = this.db.transaction('cards', 'readwrite');
            transaction.objectStore('cards').put(card);
            transaction.oncomplete = () => {
                this.cards.push(card);
                this.loaded.set(id, blocks);
                resolve(card);
            };
            transaction.onabort = () => reject(transaction.error);
        })).catch(error => {
            this.removeBlocks(id);
            throw error;
        });
    },

    removeBlocks(id) {
        const transaction = this.db.transaction('blocks', 'readwrite');
        transaction.objectStore('blocks').delete(IDBKeyRange.bound([id, 0], [id, Infinity]));
        return new Promise(resolve => { transaction.oncomplete = transaction.onabort = resolve; });
    },

    // Forgets a card and its blocks.
    remove(id) {
        this.dirty.delete(id);
        this.loaded.delete(id);
        this.cards = this.cards.filter(card => card.id !== id);
        const transaction = this.db.transaction(['cards', 'blocks'], 'readwrite');
        transaction.objectStore('cards').delete(id);
        transaction.objectStore('blocks').delete(IDBKeyRange.bound([id, 0], [id, Infinity]));
        return new Promise((resolve, reject) => {
            transaction.oncomplete = resolve;
            transaction.onabort = () => reject(transaction.error);
        });
    },

    // The snapshot kept under a name (F5's), or null.
    putSnapshot(name, bytes) {
        const transaction = this.db.transaction('snapshots', 'readwrite');
        transaction.objectStore('snapshots').put(bytes, name);
        return new Promise((resolve, reject) => {
            transaction.oncomplete = resolve;
            transaction.onabort = () => reject(transaction.error);
        });
    },

    getSnapshot(name) {
        const request = this.db.transaction('snapshots').objectStore('snapshots').get(name);
        return new Promise((resolve, reject) => {
            request.onsuccess = () => resolve(request.result || null);
            request.onerror = () => reject(request.error);
        });
    },

    // The card's image as a Blob (never-written blocks as zeros), after its writes are stored.
    image(id) {
        const card = this.card(id);
        return this.load(id).then(() => {
            const blocks = this.loaded.get(id);
            const zero = new Uint8Array(CardBlockSize);
            const parts = [];
            for (let at = 0; at < card.size; at += CardBlockSize) {
                const block = blocks.get(at / CardBlockSize) || zero;
                parts.push(at + CardBlockSize <= card.size ? block : block.subarray(0, card.size - at));
            }
            return new Blob(parts, {type: 'application/octet-stream'});
        });
    },
};
