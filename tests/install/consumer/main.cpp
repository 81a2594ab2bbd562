// A tiny host of the installed SDK: it opens one scan file, hands it to the project and prints
// the scan's point count ("points: N") and its number of voxel containers. Exit 0 on success, 1
// when the scan does not open, 2 for a bad command line.

#include <tessaline/QBCode.h>
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace Engine = Marvane::Tessaline::SDK::Engine;

namespace {

// The engine state's constructor is protected: every host derives its own. The limit box that
// the engine state makes is the host's to delete.
class ConsumerEngineState : public Engine::QBEngineState {
public:
    ~ConsumerEngineState() override { delete getActiveLimitBox(); }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaline-consumer <scan.tsl>\n");
        return 2;
    }
    const std::filesystem::path path = argv[1];
    ConsumerEngineState state;
    auto scan = std::make_unique<Engine::VoxelTreeRunTime>(&state);
    const Engine::QBCode code = scan->loadFromMedium(path.wstring());
    if (code != Engine::QBCodes::SUCCESS && code != Engine::QBCodes::LEGACY_VERSION) {
        std::fprintf(stderr, "tessaline-consumer: cannot open %s (code %d)\n", path.c_str(), code);
        return 1;
    }
    Engine::PointCloudProject& project = *state.getPointCloudProject();
    if (!project.addScan(scan.get())) {
        std::fprintf(stderr, "tessaline-consumer: the project refused %s\n", path.c_str());
        return 1;
    }
    const Engine::VoxelTreeRunTime* opened = scan.release(); // the project owns it now
    std::printf("points: %llu\n", opened->getTotalAmountOfPoints());
    std::printf("containers: %d\n", opened->getAmountOfVoxelContainers());
    return 0;
}
