// Loading and saving a model and its map file, the model's paths and their conversions.
// See docs/mapfiles.md.
#include <korvane/model.h>

#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/FileObject.h>
#include <korvane/MapRes.h>
#include <korvane/ModelFiles.h>
#include <korvane/ResourceManager.h>

#include <cstring>

namespace korvane {

namespace {

constexpr const char* kSource = "model";

void CopyOut(const std::string& text, char* out) {
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
}

// Replaces every occurrence of `root` in `path` that stands as whole path components (begins at
// the start or after a separator and ends at the end or before one) by ".".
void ReplaceRoot(std::string& path, const std::string& root) {
    if (root.empty()) return;
    const bool rootEndsInSeparator = root.back() == '\\';
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = path.find(root); at != std::string::npos; at = path.find(root, at + 1)) {
        if (at < from) continue;
        std::size_t end = at + root.size();
        bool startsComponent = at == 0 || path[at - 1] == '\\';
        bool endsComponent = rootEndsInSeparator || end == path.size() || path[end] == '\\';
        if (!startsComponent || !endsComponent) continue;
        out.append(path, from, at - from);
        out += '.';
        from = end;
    }
    if (from == 0) return;
    out.append(path, from, std::string::npos);
    path.swap(out);
}

} // namespace

std::string ModelResourceSpecification(const char* file) {
    KoString upper(file ? file : "");
    upper.UpperCase();
    if (upper.ContainsSubString("MDB")) return file ? file : "";
    return std::string("[flattext] ") + (file ? file : "");
}

std::string ModelMapFileName(const char* file) {
    std::string path = file ? file : "";
    std::size_t sep = path.find_last_of("/\\");
    std::size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
    for (std::size_t i = nameStart; i < path.size(); ++i)
        if (path[i] == '.') path[i] = '_';
    return path + "_map.xml";
}

namespace {

// The map file of the model named by the model path, which a host may set as a resource
// specification ("[flattext] plant.mdl"): the map file sits beside the file the resource
// manager reads. A path of a kind the manager does not know is taken as it stands.
std::string MapFileOfModelPath(const KoString& modelPath) {
    std::string path;
    if (ResourceManager::ClassifySpecification(modelPath.GetBuffer(), &path) == ResourceManager::kUnknown)
        path = modelPath.str();
    return ModelMapFileName(path.c_str());
}

} // namespace

// ---- loading and saving

void Model::LoadModel(const char* file) {
    ClearModel();
    ResourceManager& rm = ResourceManager::_get_grmThe();
    if (!file) {
        if (!strModelFilePath.IsEmpty()) {
            ExceptionContext context(std::string("Loading Model File ") + strModelFilePath.GetBuffer());
            rm.ReadResource(strModelFilePath.GetBuffer(), 0, this);
        } else {
            Exceptions::_get_gexeptnsThe().Comment(kSource, 340, "Error in Model::Load -- file not specified");
        }
    } else {
        Ref<KoString> pstrResSpec(new KoString(ModelResourceSpecification(file)));
        if (!pstrResSpec) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, 344, "pstrResSpec");
        ExceptionContext context(std::string("Loading Model File ") + pstrResSpec->GetBuffer());
        rm.ReadResource(pstrResSpec->GetBuffer(), 0, this);
    }

    std::string mapFile = file ? ModelMapFileName(file) : MapFileOfModelPath(strModelFilePath);
    if (FileObject::Exists(mapFile.c_str())) {
        if (pdatamapThe) {
            pdatamapThe->Clear();
        } else {
            auto* map = new Korvane2ExternalDataMap;
            if (!map) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, 386, "pdatamapThe");
            map->AddRef();
            pdatamapThe = map;
        }
        ExceptionContext context("Loading Datamap File " + mapFile);
        pdatamapThe->BuildMapFromFile(mapFile.c_str(), 0);
    } else {
        Exceptions::_get_gexeptnsThe().Message("WARNING: could not find auto-named mapping file");
        Exceptions::_get_gexeptnsThe().Message("in Model::Load");
        Exceptions::_get_gexeptnsThe().Message(mapFile.c_str());
        ReleaseDataMap();
    }
}

void Model::SaveModel(const char* file) {
    // Without a file the model's own path is used as it stands, as LoadModel does.
    if (!file && strModelFilePath.IsEmpty()) {
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, "Error in Model::Save -- file not specified");
        return;
    }
    std::string spec = file ? ModelResourceSpecification(file) : strModelFilePath.str();
    short written = 0;
    std::string reason;
    try {
        written = ResourceManager::_get_grmThe().WriteResource(spec.c_str(), this);
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown exception";
    }
    if (!written) {
        Exceptions::_get_gexeptnsThe().Comment(kSource, 456, "Something went wrong saving the model..");
        if (!reason.empty()) Exceptions::_get_gexeptnsThe().Comment(kSource, 456, reason.c_str());
    }

    if (pdatamapThe) {
        std::string mapFile = file ? ModelMapFileName(file) : MapFileOfModelPath(strModelFilePath);
        pdatamapThe->SaveMapToFile(mapFile.c_str());
    }
}

void Model::SaveMapFile(const char* file) {
    if (pdatamapThe) pdatamapThe->SaveMapToFile(file);
}

// ---- paths and the data map

void Model::_set_strModelFilePath(const char* path) { strModelFilePath.Copy(path ? path : "", 0, 0); }
void Model::_set_strRootDataPath(const char* path) { strRootDataPath.Copy(path ? path : "", 0, 0); }
KoString& Model::_get_strModelFilePath() { return strModelFilePath; }
KoString& Model::_get_strRootDataPath() { return strRootDataPath; }

void Model::_set_pdatamapThe(Korvane2ExternalDataMap* map) {
    if (map == pdatamapThe) {
        // The caller handed over a reference to the map the model holds already.
        if (map) map->Release();
        return;
    }
    // The model holds one reference: the one it held to a map set before is given back.
    ReleaseDataMap();
    pdatamapThe = map;
}

Korvane2ExternalDataMap* Model::_get_pdatamapThe() { return pdatamapThe; }

short Model::SubstituteAbsolutePathForRelativePath(const char* in, std::string& out) {
    KoString path(in ? in : "");
    path.MassagePathSeparators(0);
    if (path.ContainsSubString(".\\")) path.Substitute(".", strRootDataPath);
    out = path.str();
    return 1;
}

short Model::SubstituteAbsolutePathForRelativePath(const char* in, char* out) {
    std::string text;
    short result = SubstituteAbsolutePathForRelativePath(in, text);
    CopyOut(text, out);
    return result;
}

short Model::SubstituteRelativePathForAbsolutePath(const char* in, std::string& out) {
    KoString path(in ? in : "");
    path.Filter(kFilterPath);
    strRootDataPath.Filter(kFilterPath);
    ReplaceRoot(path.str(), strRootDataPath.str());
    out = path.str();
    return 1;
}

short Model::SubstituteRelativePathForAbsolutePath(const char* in, char* out) {
    std::string text;
    short result = SubstituteRelativePathForAbsolutePath(in, text);
    CopyOut(text, out);
    return result;
}

} // namespace korvane
