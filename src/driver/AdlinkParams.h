#pragma once

#include <QtGlobal>

class Adlink;

// The start-up configuration of both motion cards: board parameters, the axis
// parameters of the ten head axes, soft limits, outputs, interrupts, the compare
// trigger, servos, and the read-back of the axis parameters into the driver's mirror.
//
// Every value written comes from a configuration read made just before its write, with
// the default of the parameter table (per axis group where a group has its own). The
// first failing card call or bad configuration value throws; nothing written before it
// is undone.
class AdlinkParams {
public:
    enum class Kind { Int, Double };
    enum AxisGroup { GroupZ, GroupU, GroupX, GroupY, GroupCount };

    // One axis parameter: its card name (also its configuration key), its number, how it
    // is written, the default every head axis starts from, and, for the parameters the
    // axis groups write again, each group's own default.
    struct AxisParam {
        const char *key;
        qint32 number;
        Kind kind;
        double common;
        bool grouped;
        double group[GroupCount];
    };

    struct BoardParam {
        const char *key;
        qint32 number;
        qint32 common;
    };

    static const AxisParam *axisParams(int *count);
    static const BoardParam *boardParams(int *count);

    explicit AdlinkParams(Adlink &adlink) : m_adlink(adlink) {}

    // The whole sequence, traced as the driver's initialisation it is.
    void run();

private:
    void writeBoards();
    void writeCommonAxes();
    void writeGroups();
    void writeSoftLimits();
    void startCards();
    void readBack();

    void writeAxisParam(qint32 axis, const AxisParam &param, double defaultValue);

    Adlink &m_adlink;
};
