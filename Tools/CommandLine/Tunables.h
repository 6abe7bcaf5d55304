#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Host/PropertyValue.h"
#include "Shared/Algs/Algs.h"

namespace ZeltoTouch::Tools {

// The algorithm's keys as a person types them: as the pipeline names them, "Algs.KEY", and
// checked against the algorithm's own key table, so a typo or a value the key cannot hold is
// refused instead of being ignored or stored as 0.

// The key as the pipeline names it, e.g. "Algs.EnableTapSuppression".
std::string pipelineKeyName(const AlgsStateKey& key);

// The keys a command line may write, as the pipeline names them.
std::vector<std::string> writableKeyNames();

// Whether the entry stands for the indexed factor keys, "VirtualNormalizationFactors.N".
bool isFactorTableKey(const AlgsStateKey& key);

// The host reaches the pipeline's keys through its "Pipeline" domain: "Algs.X" becomes
// "Pipeline.Algs.X"; any other key is the host's own already and stays as it is.
std::string hostKeyName(std::string_view key);

// The host key to read for a key typed as demo --get takes it: an algorithm key as --set names it
// or as the host does, checked against the algorithm's table (throws std::invalid_argument saying
// why it cannot be read, naming the nearest readable key); any other key is the host's own and is
// passed on as typed.
std::string readableHostKey(std::string_view typedKey);

// A key of the algorithm's state as `zelto-touch params` lists it, and the Python module too.
struct TunableDescription {
    std::string key;             // as the pipeline names it
    std::string_view type;       // "boolean", "uint32", "float", "dictionary" or "action"
    std::string_view access;     // "read-write", "read-only" or "write-only"
    PropertyValue defaultValue;  // what a fresh algorithm reads: every entry for the indexed factors,
                                 // null for the statistics (they only count) and write-only keys
    std::string_view range;      // what the values mean
    std::string_view affects;    // what a write changes, and from when

    // The entry of `params --format json`: {"key", "type", "access", "default", "range", "affects"}.
    PropertyValue value() const;
};

// Every key, in the algorithm's table order.
std::vector<TunableDescription> tunableDescriptions();

// A state write given on the command line as KEY=VALUE, e.g. "Algs.EnableTapSuppression=0".
struct StateWrite {
    std::string key;  // as the pipeline names it
    PropertyValue value;

    // KEY as the pipeline names it or as the host does ("Pipeline.Algs..."); VALUE is read as JSON. Throws std::invalid_argument saying what is wrong when there is no
    // "=", when KEY is no writable key (naming the nearest and the list), or when VALUE is not a
    // number the key can hold: 0, 1, true or false for a switch, a whole number from 0 to
    // 4294967295 for an unsigned key, a finite number within float range for a float key.
    static StateWrite parse(std::string_view assignment);
};

// Each of the assignments parsed, in order; throws as StateWrite::parse does.
std::vector<StateWrite> parseStateWrites(const std::vector<std::string>& assignments);

}  // namespace ZeltoTouch::Tools
