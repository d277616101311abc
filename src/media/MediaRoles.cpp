/*
 * Decides whether a choice of four media roles can be worked, and words the reason when it cannot.
 * Each role is first judged by itself, then input and output together for TrayX, then the pairs of
 * roles for a medium they share; the first objection is returned and an empty string means none.
 * The decision rests on the roles and the reach passed in, while two helpers read the present ones
 * from the options and the machine. Every text goes through one function that either translates it
 * or leaves it as written.
 */
#include "MediaRoles.h"

#include "Io.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

using MediaRoles::Words;

// The order matters: refusal compares these values to visit each pair of roles once.
enum Role { Input, Output, Aux, Ng };

// text is marked for translation where it is written (QT_TRANSLATE_NOOP).
QString say(const char *text, Words words)
{
    // The context must be the same "MediaRoles" that the QT_TRANSLATE_NOOP marks carry, or the
    // lookup finds no translation and gives back the source text.
    return words == Words::Operator ? QCoreApplication::translate("MediaRoles", text)
                                    : QString::fromLatin1(text);
}

// Takes the same words as the sentence the name is put into, so that a refusal does not mix two
// languages.
QString roleName(Role role, Words words)
{
    switch (role) {
    case Input:
        return say(QT_TRANSLATE_NOOP("MediaRoles", "input"), words);
    case Output:
        return say(QT_TRANSLATE_NOOP("MediaRoles", "output"), words);
    case Aux:
        return say(QT_TRANSLATE_NOOP("MediaRoles", "auxiliary medium"), words);
    case Ng:
        return say(QT_TRANSLATE_NOOP("MediaRoles", "reject medium"), words);
    }
    return {};
}

// The medium type as the role choices name it.
QString typeName(int type, Words words)
{
    switch (type) {
    case Io::IOTRAYA:
        return say(QT_TRANSLATE_NOOP("MediaRoles", "TrayA"), words);
    case Io::IOTRAYM:
        return say(QT_TRANSLATE_NOOP("MediaRoles", "TrayM"), words);
    case Io::IOTUBEIN:
        return say(QT_TRANSLATE_NOOP("MediaRoles", "TubeIn"), words);
    case Io::IOTUBEOUT:
        return say(QT_TRANSLATE_NOOP("MediaRoles", "TubeOut"), words);
    case Io::IOREELIN:
        return say(QT_TRANSLATE_NOOP("MediaRoles", "ReelIn"), words);
    case Io::IOREELOUT:
        return say(QT_TRANSLATE_NOOP("MediaRoles", "ReelOut"), words);
    case Io::IOTRAYNG:
        return say(QT_TRANSLATE_NOOP("MediaRoles", "TrayNG"), words);
    case Io::IOTRAYX:
        return say(QT_TRANSLATE_NOOP("MediaRoles", "TrayX"), words);
    // A number without a name here is shown as the number itself, so a refusal still tells which
    // choice was meant.
    default:
        return QString::number(type);
    }
}

// What a kind of medium cannot do in a role, or nothing. A feeder either gives parts or
// takes them; TrayX is the turn-taking pair of input and output.
QString misfit(Role role, int type, Words words)
{
    // A type for which both are false, TrayX aside, fits every role as far as its kind goes.
    const bool gives = Io::givesPartsOnly(type);
    const bool takes = Io::takesPartsOnly(type);
    if ((role == Input || role == Aux) && takes)
        return say(QT_TRANSLATE_NOOP("MediaRoles", "%1 takes parts and gives none: it cannot be the %2."),
                   words)
            .arg(typeName(type, words), roleName(role, words));
    if ((role == Output || role == Ng) && gives)
        return say(QT_TRANSLATE_NOOP("MediaRoles", "%1 gives parts and takes none: it cannot be the %2."),
                   words)
            .arg(typeName(type, words), roleName(role, words));
    // Input and Output are left out here because TrayX may serve them; whether it serves both is
    // asked in refusal, which sees the two roles together.
    if ((role == Aux || role == Ng) && type == Io::IOTRAYX)
        return say(QT_TRANSLATE_NOOP("MediaRoles", "TrayX takes turns with TrayM and TrayA as input and "
                                                   "output only: it cannot be the %1."),
                   words)
            .arg(roleName(role, words));
    return {};
}

} // namespace

namespace MediaRoles {

Roles current()
{
    // Without options every role reads as IONONE, so callers need no null check of their own.
    const Option *option = objectRegistry.option;
    if (!option)
        return {Io::IONONE, Io::IONONE, Io::IONONE, Io::IONONE};
    return {option->ioInput(), option->ioOutput(), option->ioAux(), option->ioNg()};
}

Reach reachNow()
{
    Reach reach;
    // A choice not listed here gets no entry, and looking it up later yields an empty list, which
    // shares no medium with another role. A new medium type must be added here, or its overlaps go
    // unnoticed.
    for (const int type : {Io::IOTRAYA, Io::IOTRAYM, Io::IOTUBEIN, Io::IOTUBEOUT, Io::IOREELIN, Io::IOREELOUT,
                           Io::IOTRAYNG, Io::IOTRAYX})
        for (const Io *io : ioListOf(type))
            reach[type] << Medium{io->ioTag(), io->ioName()};
    return reach;
}

QString refusal(const Roles &roles, Words words)
{
    return refusal(roles, words, reachNow());
}

// The order of the checks settles which reason is told when several apply: an unfit kind comes
// before an unpaired TrayX, and that before a shared medium.
QString refusal(const Roles &roles, Words words, const Reach &reach)
{
    const std::pair<Role, int> chosen[] = {
        {Input, roles.input}, {Output, roles.output}, {Aux, roles.aux}, {Ng, roles.ng}};
    for (const auto &[role, type] : chosen)
        if (const QString why = misfit(role, type, words); !why.isEmpty())
            return why;
    // The words production has always refused it with at its start.
    if ((roles.input == Io::IOTRAYX) != (roles.output == Io::IOTRAYX))
        return say(QT_TRANSLATE_NOOP("MediaRoles", "Input and output must both be assigned to TrayX "
                                                   "simultaneously."),
                   words);
    // Input and output are the one pair the runs work as a shared medium.
    for (const auto &[first, firstType] : chosen)
        for (const auto &[second, secondType] : chosen) {
            // Skips a role against itself and the mirrored pair, which leaves six pairs, and then
            // input with output, which leaves five to compare.
            if (second <= first || (first == Input && second == Output))
                continue;
            // The media are compared, not the choices, since different choices can stand for one
            // medium. With TrayX reaching TrayM and TrayA, input and output on TrayX and the
            // auxiliary role on TrayM, the choices differ but TrayM is found in both the input's
            // and the auxiliary's list and is refused.
            const QList<Medium> others = reach.value(secondType);
            for (const Medium &medium : reach.value(firstType))
                if (std::any_of(others.cbegin(), others.cend(),
                                [&medium](const Medium &other) { return other.tag == medium.tag; }))
                    return say(QT_TRANSLATE_NOOP("MediaRoles",
                                                 "%1 cannot be both the %2 and the %3: no run works one "
                                                 "medium in these two "
                                                 "roles. Choose another medium for one of them."),
                               words)
                        .arg(words == Words::Operator ? medium.name : medium.tag, roleName(first, words),
                             roleName(second, words));
        }
    return {};
}

} // namespace MediaRoles
