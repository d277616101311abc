CREATE TABLE IF NOT EXISTS property (
    name TEXT UNIQUE,
    value TEXT,
    ts DATETIME DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS counter_hourly (
    clear DATETIME UNIQUE,
    counter TEXT,
    pass INTEGER DEFAULT 0,
    fail INTEGER DEFAULT 0,
    used INTEGER DEFAULT 0,
    ts DATETIME DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS counter_shiftly (
    clear DATETIME UNIQUE,
    counter TEXT,
    pass INTEGER DEFAULT 0,
    fail INTEGER DEFAULT 0,
    used INTEGER DEFAULT 0,
    ts DATETIME DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS counter_daily (
    clear DATETIME UNIQUE,
    counter TEXT,
    pass INTEGER DEFAULT 0,
    fail INTEGER DEFAULT 0,
    used INTEGER DEFAULT 0,
    ts DATETIME DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS counter_weekly (
    clear DATETIME UNIQUE,
    counter TEXT,
    pass INTEGER DEFAULT 0,
    fail INTEGER DEFAULT 0,
    used INTEGER DEFAULT 0,
    ts DATETIME DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS counter_monthly (
    clear DATETIME UNIQUE,
    counter TEXT,
    pass INTEGER DEFAULT 0,
    fail INTEGER DEFAULT 0,
    used INTEGER DEFAULT 0,
    ts DATETIME DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS counter_yearly (
    clear DATETIME UNIQUE,
    counter TEXT,
    pass INTEGER DEFAULT 0,
    fail INTEGER DEFAULT 0,
    used INTEGER DEFAULT 0,
    ts DATETIME DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS queue (
    queue_id INTEGER PRIMARY KEY,
    embed INTEGER,
    pid INTEGER NOT NULL,
    loc TEXT,
    done INTEGER,
    ts DATETIME DEFAULT (datetime('now')),
    FOREIGN KEY (pid) REFERENCES parcel (parcel_id)
);

CREATE TABLE IF NOT EXISTS embed (
    embed_id INTEGER PRIMARY KEY,
    embed INTEGER,
    mark TEXT,
    loc TEXT,
    born_at INTEGER,
    mark_at INTEGER,
    pid INTEGER,
    ts DATETIME DEFAULT (datetime('now')),
    FOREIGN KEY (pid) REFERENCES parcel (parcel_id)
);

CREATE TABLE IF NOT EXISTS exception (
    exception_id INTEGER PRIMARY KEY,
    code INTEGER NOT NULL,
    info TEXT,
    db INTEGER,
    de INTEGER,
    file TEXT,
    line INTEGER,
    ts DATETIME DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS event (
    event_id INTEGER PRIMARY KEY,
    event TEXT,
    type TEXT,
    "when" INTEGER,
    "from" TEXT,
    info TEXT,
    environment TEXT,
    ts DATETIME DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS parcel (
    parcel_id INTEGER PRIMARY KEY,
    code INTEGER DEFAULT -1,
    embed INTEGER,
    mark INTEGER,
    input INTEGER,
    input_cell INTEGER,
    dest_device INTEGER,
    dest_socket INTEGER,
    pick_at INTEGER,
    in_nid INTEGER,
    device INTEGER,
    socket INTEGER,
    start_at INTEGER,
    stop_at INTEGER,
    duration TEXT,
    place_at INTEGER,
    out_nid INTEGER,
    dest_out INTEGER,
    dest_cell INTEGER,
    pin3d INTEGER,
    output INTEGER,
    output_cell INTEGER,
    device_socket_offset TEXT,
    output_cell_offset TEXT,
    session_name TEXT NOT NULL,
    ts DATETIME DEFAULT (datetime('now')),
    FOREIGN KEY (session_name) REFERENCES session9 (name)
);

CREATE INDEX IF NOT EXISTS parcel_pick_at_index ON parcel (pick_at);

CREATE INDEX IF NOT EXISTS parcel_place_at_index ON parcel (place_at);

CREATE TABLE IF NOT EXISTS job9 (
    name TEXT NOT NULL UNIQUE,
    info TEXT DEFAULT '{}',
    conf TEXT DEFAULT '{}',
    qty INTEGER DEFAULT 0,
    is_total INTEGER DEFAULT 0,
    counter TEXT DEFAULT '{}',
    pass INTEGER DEFAULT 0,
    fail INTEGER DEFAULT 0,
    used INTEGER DEFAULT 0,
    latest_updated_at INTEGER,
    start_at INTEGER,
    stop_at INTEGER,
    ts DATETIME DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS project9 (
    name TEXT NOT NULL UNIQUE,
    info TEXT DEFAULT '{}',
    conf TEXT DEFAULT '{}',
    qty INTEGER DEFAULT 0,
    is_total INTEGER DEFAULT 0,
    counter TEXT DEFAULT '{}',
    pass INTEGER DEFAULT 0,
    fail INTEGER DEFAULT 0,
    used INTEGER DEFAULT 0,
    latest_updated_at INTEGER,
    start_at INTEGER,
    stop_at INTEGER,
    ts DATETIME DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS session9 (
    name TEXT NOT NULL UNIQUE,
    info TEXT DEFAULT '{}',
    conf TEXT DEFAULT '{}',
    qty INTEGER DEFAULT 0,
    is_total INTEGER DEFAULT 0,
    counter TEXT DEFAULT '{}',
    pass INTEGER DEFAULT 0,
    fail INTEGER DEFAULT 0,
    used INTEGER DEFAULT 0,
    latest_updated_at INTEGER,
    start_at INTEGER,
    stop_at INTEGER,
    ts DATETIME DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS holders_change (
    seq INTEGER PRIMARY KEY,
    value TEXT
);
