#pragma once

#include <optional>

class Parcel;

// How the places reach the parcel records. The parcel store sits above the media, so
// the media see it only through this interface; main publishes the store here
// (objectRegistry.parcelLookup).
class ParcelLookup {
public:
    virtual ~ParcelLookup() = default;
    // The record of a positive id; null, after a critical record, when there is none.
    virtual Parcel *parcel(int id) const = 0;
    // The retCode of that record, read in the same look-up; nothing when there is none.
    virtual std::optional<int> retCodeOf(int id) const = 0;
};
