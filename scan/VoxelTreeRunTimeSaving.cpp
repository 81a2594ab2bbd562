// A scan in the project: saved into its project-file element, loaded back from the record the
// host filled (finding a file that moved), and described from a file without opening it.

#include "scan/ScanFileLayout.h"
#include "scan/ScanInfoCodec.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/QBWorldCoordInfo.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SceneLoadRecords.h>
#include <tessaline/scan/ScanInfo.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

bool usable(QBCode code)
{
    return code == QBCodes::SUCCESS || code == QBCodes::LEGACY_VERSION;
}

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> " + text, true);
}

std::int32_t flag(bool value)
{
    return value ? 1 : 0;
}

// Project files written on hosts that separate folders with '\' still find their scans here.
std::wstring withForwardSlashes(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

} // namespace

void VoxelTreeRunTime::setSearchPaths(const std::vector<std::wstring>& paths)
{
    m_searchPaths = paths;
}

void VoxelTreeRunTime::onSave(CqmpVoxelTreeRunTime* element)
{
    if (element == nullptr) {
        logError(L"VoxelTreeRunTime::onSave(): expected a VoxelTreeRunTime element, got null");
        return;
    }
    try {
        // The element keeps the id for the host, which writes the attribute itself.
        element->setId(m_id);

        // From the global frame back to the world: the inverse to-global transform, then the geo
        // reference.
        QBVector3T<double> translation = getTranslation();
        const QBWorldCoordInfo* coordinates = m_world != nullptr ? m_world->getWorldCoordInfo() : nullptr;
        if (coordinates != nullptr) {
            translation =
                coordinates->getInvToGlobalFromWorld() * translation + coordinates->getGeoReference();
        }
        CqmpVoxelTreeTranslation* translationElement = element->addTranslation();
        translationElement->setX(translation.x);
        translationElement->setY(translation.y);
        translationElement->setZ(translation.z);
        CqmpVoxelTreeRotation* rotation = element->addRotation();
        rotation->setX(getRotation().x);
        rotation->setY(getRotation().y);
        rotation->setZ(getRotation().z);
        CqmpVoxelTreeScale* scale = element->addScale();
        scale->setX(getScale().x);
        scale->setY(getScale().y);
        scale->setZ(getScale().z);
        CqmpColor* color = element->addColor();
        color->setR(static_cast<double>(getNodeColor().x));
        color->setG(static_cast<double>(getNodeColor().y));
        color->setB(static_cast<double>(getNodeColor().z));
        element->addVisible()->setValue(flag(isVisible()));
        element->addRegistered()->setValue(flag(getRegistered()));
        element->addSelected()->setValue(flag(isSelected()));
        element->addNodeName()->setValue(getNodeName());
        element->addGroup()->setValue(getGroupName());
        element->addPath()->setValue(m_fileName);
        // Saving fills the relative file name when the project has a file and the scan has none.
        if (m_relativeFileName.empty() && m_world != nullptr && !m_world->getProjectFile().empty()) {
            const std::wstring& projectFile = m_world->getProjectFile();
            setProjectDirectory(projectFile);
            m_relativeFileName = Filesystem::makeRelative(projectFile, m_fileName, true);
        }
        element->addRelativePath()->setValue(m_relativeFileName);
        element->addNumPoints()->setValue(std::to_wstring(m_pointCount));
        element->addHasRGB()->setValue(flag(m_hasRGB));
        element->addHasNormals()->setValue(flag(m_hasNormals));
        element->addHasIntensity()->setValue(flag(m_hasIntensity));
        element->addNormalizeIntensity()->setValue(flag(m_normalizeIntensity));
        element->addMaxIntensity()->setValue(static_cast<double>(m_maxIntensity));
        element->addMinIntensity()->setValue(static_cast<double>(m_minIntensity));
        element->addRangeImageWidth()->setValue(m_rangeImageWidth);
        element->addRangeImageHeight()->setValue(m_rangeImageHeight);
        // The chunk-11 flag alone: a lidar provider code does not make a lidar record.
        element->addIsLidarData()->setValue(flag(m_lidarFlag));
        if (m_lidarFlag) {
            std::wstring classes;
            for (int code = 0; code < kLidarClassCount; ++code) {
                if (m_lidarClasses[static_cast<std::size_t>(code)]) {
                    classes += std::to_wstring(code);
                    classes += L' ';
                }
            }
            element->addLidarClassification()->setValue(classes);
        }
    } catch (const std::bad_alloc&) {
        logError(L"VoxelTreeRunTime::onSave(): out of memory; the scan was saved incompletely");
    }
}

bool VoxelTreeRunTime::onLoad(const VoxelTreeNode& node)
{
    try {
        m_id = node.id;
        // From now on reading a header leaves the placement as the project put it.
        m_loadedFromProject = true;
        setPosition(node.position);
        setRotation(node.rotation);
        setScale(node.scale);
        setNodeColor(QBVector4T<float>(node.color.x, node.color.y, node.color.z, 1.0f));
        setVisible(node.visible);
        setSelected(node.selected);
        setRegistered(node.registered);
        setNodeName(node.nodeName);
        setGroupName(node.groupName);

        // The file where the record says, else its name in the search folders, else the relative
        // path under the project's folder.
        bool found = false;
        std::wstring located;
        // An empty path names no file (its "file name" would find the search folder itself).
        const std::wstring path = withForwardSlashes(node.path);
        if (!path.empty() && Filesystem::findFirstExisting(located, path, m_searchPaths) &&
            !Filesystem::isDirectory(located)) {
            m_fileName = located;
            // Relative to the project's folder; a scan that knows none yet takes the engine
            // state's, and without a project there is nothing to be relative to.
            if (m_projectDirectory.empty() && m_world != nullptr && !m_world->getProjectFile().empty()) {
                setProjectDirectory(m_world->getProjectFile());
            }
            m_relativeFileName = m_projectDirectory.empty()
                                     ? std::wstring()
                                     : Filesystem::makeRelative(m_projectDirectory, m_fileName, false);
            found = true;
        } else {
            setProjectDirectory(m_world != nullptr ? m_world->getProjectFile() : std::wstring());
            m_relativeFileName = withForwardSlashes(node.relativePath);
            if (!m_relativeFileName.empty()) {
                const std::wstring candidate = Filesystem::canonical(m_relativeFileName, m_projectDirectory);
                if (Filesystem::exists(candidate)) {
                    m_fileName = candidate;
                    found = true;
                }
            }
        }

        m_pointCount = node.numPoints;
        m_hasRGB = node.hasRGB;
        m_hasNormals = node.hasNormals;
        m_hasIntensity = node.hasIntensity;
        m_normalizeIntensity = node.normalizeIntensity;
        m_maxIntensity = node.maxIntensity;
        m_minIntensity = node.minIntensity;
        m_rangeImageWidth = node.rangeImageWidth;
        m_rangeImageHeight = node.rangeImageHeight;
        m_lidarFlag = node.isLidarData;
        if (m_lidarFlag) {
            // Codes 1 to 255 only; 0 and anything outside a class number are ignored.
            for (const std::uint16_t code : node.lidarClassification) {
                if (code >= 1 && code < kLidarClassCount) {
                    m_lidarClasses[code] = true;
                }
            }
        }
        if (!found) {
            return false;
        }
        if (!usable(loadFromMedium(m_fileName))) {
            return false;
        }
        // The header read replaced the id with the file's; the project's stays.
        m_id = node.id;
        buildTransform();
        setNodeName(Filesystem::basename(m_fileName));
        return true;
    } catch (const std::bad_alloc&) {
        logError(L"VoxelTreeRunTime::onLoad(): out of memory; the scan was not loaded");
        return false;
    }
}

QBCode VoxelTreeRunTime::getVoxelTreeInformation(const std::wstring& path, VoxelTreeNode& node)
{
    try {
        const QBCode code = readFileHeader(path, nullptr);
        if (!usable(code)) {
            return code;
        }
        // Chunk 11 into locals: a value the chunk does not hold counts as false or 0. A chunk
        // that is damaged (an entry past its end or past the file's) counts as unreadable.
        OtherScanInfoStruct other;
        other.isLidarData = false;
        other.normalizeIntensity = false;
        OctreeFileChunk chunk;
        const bool hasChunk = getFileChunk(CHUNK_OTHER_INFO, chunk);
        bool readable = true;
        if (hasChunk && chunk.size != 0 && chunk.offset != 0) {
            QBMemoryMapFile file{QBString(path)};
            if (file.createFileHandleOnlyRead()) {
                const long long fileSize = file.getFileSize();
                const std::uint64_t size = fileSize < 0 ? 0 : static_cast<std::uint64_t>(fileSize);
                readable = chunk.offset <= size && chunk.size <= size - chunk.offset;
                if (readable) {
                    std::vector<unsigned char> bytes(chunk.size);
                    readable =
                        ScanFileLayout::readFileBytes(file, chunk.offset, bytes.data(), bytes.size()) &&
                        ScanInfoCodec::decodeOtherScanInfo(bytes.data(), bytes.size(), other);
                }
            }
        }

        node.id = m_id;
        node.hasRGB = m_hasRGB;
        node.hasNormals = m_hasNormals;
        node.hasIntensity = m_hasIntensity;
        node.nodeName = getNodeName();
        node.numPoints = m_pointCount;
        node.path = path;
        node.registered = getRegistered();
        node.rotation = getRotation();
        node.scale = getScale();
        node.position = getPosition();
        node.selected = isSelected();
        node.filledFromFile = true;
        node.visible = isVisible();
        if (hasChunk && readable) {
            node.normalizeIntensity = other.normalizeIntensity;
            node.maxIntensity = other.maxIntensity;
            node.minIntensity = other.minIntensity;
            node.rangeImageWidth = other.rangeImageWidth;
            node.rangeImageHeight = other.rangeImageHeight;
            node.isLidarData = other.isLidarData;
            node.lidarClassification.clear();
            for (int code = 0; code < kLidarClassCount; ++code) {
                if (other.lidarClassificationTypes[static_cast<std::size_t>(code)]) {
                    node.lidarClassification.push_back(static_cast<std::uint16_t>(code));
                }
            }
        }
        return code;
    } catch (const std::bad_alloc&) {
        logError(L"VoxelTreeRunTime::getVoxelTreeInformation(): out of memory while describing " + path);
        return QBCodes::FAILED;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
