#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// A change of the media's shape or pockets from outside (a snapshot a client posts) is
// first made on a copy of the media, as their loaders would make it, and judged there
// against what a run keeps: every recorded part stays in one holder (SnapshotParts), a
// held pocket stays held until it is released or its medium reset, and every fill count
// stays within its capacity and, in an output, counts the parts standing in its pockets.
// A key the loaders would not take does nothing and is refused, not ignored. A part
// posted into an output's pocket, or taken out of one, counts as a place does: the copy
// carries the counts that follow, to be applied with the body.
namespace MediaCopy {

struct Fill {
    int count = 0;
    int cap = 0;
};

// The mouths and tubes of the tube feeders that are out of use, by the feeder's tag and
// index: the snapshot does not carry them, and a post that takes them into use brings
// them back as they are.
struct Unseen {
    QMap<QString, QList<int>> mouths;
    QMap<QString, QList<Fill>> tubes;
};
// The machine's; on the thread that owns the media.
Unseen unseen();

// The sections of the media by their kind.
struct Kinds {
    QStringList media;   // every medium's section, pockets of their own or not
    QStringList trays;   // a map of pockets rebuilt with its size
    QStringList tubes;   // a number of mouths in use, a count per tube
    QStringList reels;   // the pockets within reach, one reel's count
    QStringList outputs; // counting the parts put into them
};
// This machine's.
Kinds machineKinds();

struct Pocket {
    QString tag; // "TubeOut::Cell1", "TrayM::0:1"
    QString key; // the section's key of its entry ("Cell1"); none for a tray's pocket
    int part = -2;
    bool inUse = true;
    // The body's key path that gave it its part or took it out of use; empty while it is
    // as the machine holds it.
    QString cause;
};

struct Medium {
    enum class Shape { Tray, Tubes, Reel, Fixed };
    QString tag;
    Shape shape = Shape::Fixed;
    bool output = false;
    bool useCap = true;
    int ioCap = 0;
    int rows = 0;
    int columns = 0;
    int dir = 4;
    // A tray's in row-major order, a tube feeder's all eight, the others' in use.
    QList<Pocket> pockets;
    QList<Fill> fills;
    // Per fill, the body's key path that changed it or brought it into use, and whether
    // the body gave it.
    QStringList fillCauses;
    QList<bool> fillsGiven;
    QString shapeCause;
    // The body's first key path that changes the medium ("TubeOut.useCap" when it
    // switched the use of the capacity on): every fill of a medium changed is judged,
    // whichever key changed it.
    QString touchedCause;

    int inUse() const;
    // The key path a body sets the pocket at index i with; paths gives them all.
    QString pathOf(qsizetype i) const;
    QStringList paths() const;
    const Pocket *pocket(const QString &tag) const;
};

struct Copy {
    QList<Medium> before;
    QList<Medium> after;
    QStringList heldBefore;
    QStringList heldAfter;
    bool heldPosted = false;
    // A key the loaders would not take, or an entry that is none; empty when the whole
    // body was taken.
    QString refusal;
    // Per output section, the count key ("tubes", "reels") that the parts posted into or
    // out of its pockets change.
    QJsonObject counts;
};

// The media of current (their sections as the machine holds them, with the parcel
// store's held pockets) before and after body.
Copy make(const QJsonObject &body, const QJsonObject &current, const Kinds &kinds, const Unseen &unseen = {});

// Every pocket of media in use (a copy's before or after), by the key path a body sets
// it with, with its part.
QMap<QString, int> pocketsOf(const QList<Medium> &media);

// What a change breaks: the refusal a client reads, naming the body's key path, and what
// an operator is told in the screen's words, from the rule, the holder and the figures.
struct Breach {
    enum class Rule {
        None,
        Held,          // a held pocket freed, filled or taken out of use
        Uncounted,     // a tube taken out of use with parts counted in it
        BeyondCap,     // a count above its capacity
        BelowStanding, // an output counting fewer than the parts standing in its pockets
        Dropped,       // a recorded part left in no holder
        Other,         // a key or entry the loaders would not take, a part named twice ...
    };
    Rule rule = Rule::None;
    QString text;   // empty when nothing breaks
    QString cause;  // the body's key path that breaks it
    QString holder; // the pocket's, tube's or reel's tag
    int count = 0;
    int cap = 0;
    int standing = 0;
    // A capacity lowered: the least it may be, and the fill that holds that many.
    int least = 0;
    QString leastHolder;
    QList<int> parts; // the recorded parts dropped
    bool output = false;
};

// The first held pocket the body would free or fill, mark a pocket held that is not, or
// the first fill count of a medium it touches that is beyond its capacity or below the
// parts standing in an output, as the refusal naming the key that changed it (or, for a
// key that touched no count, the medium's first key; a capacity lowered names the least
// it may be): "bad held pocket (ReelOut.Cell2.payloadId):
// ReelOut::Cell2 stays held until it is released or its medium is reset", "bad count
// (TubeOut.ioCap): TubeOut::Tube0 would hold 3 of 1"; with what the operator is told it
// from. Rule::None when nothing breaks.
Breach firstBreach(const Copy &copy);

// body with the counts the copy carries.
QJsonObject withCounts(QJsonObject body, const Copy &copy);

} // namespace MediaCopy
