// The passes the clients asked for and the rules between them, as filter_interface.xml states
// them: each pass is its owner's alone, an output shows at most one client's pass, a client's new
// pass of an output replaces its own earlier one, and unseen passes are limited per output.
// Every end of a pass that its owner did not ask for is told to the owner.

// One output's filter, as a client asked for it.
export class Pass {
    constructor({id, owner, output, uniforms, opacity, countOnly, size, invocation}) {
        Object.assign(this, {id, owner, output, uniforms, opacity, countOnly, size, invocation});
        this.framesDrawn = 0;
        // What it draws with, made from its own client's files: its dot pattern's texture (as
        // kept by the stage's filter) and its shading table's bytes.
        this.pattern = null;
        this.shading = null;
    }

    get key() {
        return `${this.owner} ${this.id}`;
    }

    get shows() {
        return !this.countOnly && this.opacity > 0;
    }

    get draws() {
        return !this.countOnly;
    }
}

export class Passes {
    // `tell` is told of every end and of every output freed: stopped(pass, error, message) and
    // freed(output); `filterInterface` gives the errors and the limits.
    constructor(filterInterface, tell) {
        this._interface = filterInterface;
        this._tell = tell;
        this._passes = new Map();
    }

    get size() {
        return this._passes.size;
    }

    values() {
        return this._passes.values();
    }

    // The caller's own pass `id`.
    own(owner, id) {
        const pass = this._passes.get(`${owner} ${id}`);
        if (!pass)
            throw this._interface.error('NotFiltered', `No filter ${id} of yours is drawn.`);
        return pass;
    }

    // Refuses the pass if the rules do not let it in beside the others, of which `drawnOutputs`
    // outputs at most can be drawn at once.
    admit(asked, drawnOutputs) {
        if (this._passes.has(asked.key))
            throw this._interface.error('InvalidArgs', `You have a filter ${asked.id} already.`);
        const others = [...this._passes.values()].filter(p => p.output === asked.output && p.owner !== asked.owner);
        if (asked.shows && others.some(p => p.shows))
            throw this._interface.error('Taken', `Another program filters the display ${asked.output}.`);
        const unseen = this._interface.numbers.unseenPasses;
        if (asked.draws && !asked.shows && others.filter(p => p.draws && !p.shows).length >= unseen) {
            throw this._interface.error('LimitsExceeded',
                `The display ${asked.output} is drawn unseen for ${unseen} programs already, as many as it takes.`);
        }
        const drawnElsewhere = new Set([...this._passes.values()].filter(p => p.draws && p.output !== asked.output).map(p => p.output));
        if (asked.draws && drawnElsewhere.size >= drawnOutputs)
            throw this._interface.error('TooManyOutputs', `Quillane's extension filters at most ${drawnOutputs} monitors at once.`);
    }

    // The admitted pass, in place of its owner's earlier one of the output.
    add(asked) {
        for (const pass of [...this._passes.values()]) {
            if (pass.output === asked.output && pass.owner === asked.owner)
                this.end(pass, 'Replaced', `A newer filter of the display ${asked.output} took its place.`);
        }
        this._passes.set(asked.key, asked);
    }

    // Ends the pass. Before its first frame its Filter call fails; after it, its owner hears of
    // the end, unless the owner asked for it or left (no error).
    end(pass, error, message) {
        if (this._passes.get(pass.key) !== pass)
            return;
        this._passes.delete(pass.key);
        if (pass.shows && ![...this._passes.values()].some(p => p.output === pass.output && p.shows))
            this._tell.freed(pass.output);
        if (!error)
            return;
        if (pass.invocation)
            pass.invocation.return_dbus_error(this._interface.errorName(error), message);
        else if (error !== 'Stopped')
            this._tell.stopped(pass, this._interface.errorName(error), message);
    }

    endWhere(predicate, error, message) {
        for (const pass of [...this._passes.values()]) {
            if (predicate(pass))
                this.end(pass, error, message);
        }
    }

    // Each drawn output's pass: the one that shows there, else one that draws unseen.
    drawn() {
        const drawn = new Map();
        for (const pass of this._passes.values()) {
            if (pass.draws && (!drawn.has(pass.output) || pass.shows))
                drawn.set(pass.output, pass);
        }
        return [...drawn.values()];
    }
}
