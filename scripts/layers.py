"""The layer table that scripts/check-includes enforces.

A file belongs to the layer of the longest prefix below that names its path. A layer
may include its own layer and the layers it stands on; an include that runs the
other way fails the check.

The app's layers, lowest first, each standing on every one before it. Modules of one
layer are equals: the modules of one subsystem (app/shop/wallet, app/shop/plans) may
include each other, but two of them never include each other both ways (a circle is
reported by the check like an upward include).

Beside the app: the host program, the network extension and the service simulator are
programs of their own. They stand on the platform only; no layer of the app includes
them, nor they the app (the host loads App's library, it does not compile it).

Above everything: tools/ (the screenshot program and the generators set up pages of
every subsystem), tests/ and bench/ may include anything; nothing includes them
except each other.
"""

# (layer name, folder prefixes), lowest first.
APP_LAYERS = [
    ('platform', ['platform/']),
    ('catalogue', ['app/catalogue/']),
    ('shell kit and settings', ['app/shell/']),
    ('backend', ['app/backend/']),
    ('account', ['app/account/']),
    ('connection', ['app/connection/']),
    ('shop', ['app/shop/']),
    ('referral', ['app/referral/']),
    ('notices', ['app/notices/']),
    ('root', ['app/root/', 'app/app_entry.cpp']),
]

# Programs beside the app, each standing on the layers named.
BESIDE = [
    ('host', ['host/'], ['platform']),
    ('extension', ['extension/'], ['platform']),
    ('simulator', ['simulator/'], ['platform']),
]

# Above the app and the programs beside it: may include anything.
ABOVE = [
    ('tools', ['tools/']),
    ('tests', ['tests/']),
    ('bench', ['bench/']),
]


def table():
    """Prefix -> layer name, and layer name -> the set of layers it may include."""
    prefixes, allowed = {}, {}
    below = []
    for name, folders in APP_LAYERS:
        for p in folders:
            prefixes[p] = name
        below.append(name)
        allowed[name] = set(below)
    for name, folders, stands_on in BESIDE:
        for p in folders:
            prefixes[p] = name
        allowed[name] = {name, *stands_on}
    everything = set(allowed) | {name for name, _ in ABOVE}
    for name, folders in ABOVE:
        for p in folders:
            prefixes[p] = name
        allowed[name] = everything
    return prefixes, allowed


def layer_of(path, prefixes):
    """The layer of a path relative to the repository, None outside the table."""
    best = None
    for p in prefixes:
        if (path == p or (p.endswith('/') and path.startswith(p))) and (best is None or len(p) > len(best)):
            best = p
    return prefixes[best] if best else None
