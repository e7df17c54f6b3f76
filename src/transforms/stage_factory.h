// The stage lists of the codec: for a channel count and a file-format version
// the exact stages, with their parameters, that a cascade runs over every
// frame. A TransformStages object keeps one stream's list, so the stages and
// their adaptive state live on from frame to frame, and rebuilds it from fresh
// objects at every restart (each coded segment starts afresh).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/format_rules.h"
#include "transforms/transform.h"

namespace vo {

class Diagnostics;

// The two stage lists: the older one of version 2 and the current one.
enum class StageList { version2, version3 };

// What a format version's row says about its stages.
struct StageRecipe {
    StageList list = StageList::version3;
    FormatRules rules;
};

// One stream's stages. Each encoding or decoding stream owns one, so several
// streams can be coded at once in different threads.
class TransformStages {
  public:
    TransformStages() = default;
    ~TransformStages();
    TransformStages(const TransformStages&) = delete;
    TransformStages& operator=(const TransformStages&) = delete;

    // The list for (channels, recipe): the cached stages while the cache holds
    // any and restart is false (whatever channels and recipe are then),
    // otherwise a fresh list after the old stages are deleted. The pointers stay
    // valid until the next call with restart or the destruction of this object.
    // The stages report internal faults through diagnostics (null unless
    // -debug), which must outlive them.
    std::vector<Transform*> getTransformStages(int32_t channels, bool restart,
                                               const StageRecipe& recipe,
                                               Diagnostics* diagnostics = nullptr);

  private:
    void clear();

    std::vector<std::unique_ptr<Transform>> stageCache_;
};

}  // namespace vo
