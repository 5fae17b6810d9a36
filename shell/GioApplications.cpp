// GIO first: its headers and Qt's keyword macros do not mix.
#include <gio/gio.h>

#include "shell/GioApplications.h"

namespace {

// The content type of a path, from its name and (when readable) its contents.
std::string ContentTypeOf(GFile* AFile)
{
    // Asks GIO for the content type attribute alone, synchronously and with no cancellable; a
    // missing or unreadable path gives null info, and the caller then gets an empty string.
    GFileInfo* info = g_file_query_info(AFile, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                        nullptr, nullptr);
    if (!info)
        return {};
    const char* type = g_file_info_get_content_type(info);
    std::string result = type ? type : "";
    // The info owns the type string, so it is copied into result before the unref.
    g_object_unref(info);
    return result;
}

// Turns an application into plain strings: id and name when GIO has them, and for the icon the
// first name of a themed icon or the local path of a file icon; any other kind of icon leaves
// IconName empty.
TGioApplication Describe(GAppInfo* AApp)
{
    TGioApplication app;
    if (const char* id = g_app_info_get_id(AApp))
        app.Id = id;
    if (const char* name = g_app_info_get_name(AApp))
        app.Name = name;
    GIcon* icon = g_app_info_get_icon(AApp);
    if (icon && G_IS_THEMED_ICON(icon)) {
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        if (names && names[0])
            app.IconName = names[0];
    } else if (icon && G_IS_FILE_ICON(icon)) {
        // g_file_get_path returns a new string, freed once copied; it is null for a file with no
        // local path, which leaves IconName empty.
        if (char* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)))) {
            app.IconName = path;
            g_free(path);
        }
    }
    return app;
}

// The installed application with the desktop file id AId, or nullptr.
GAppInfo* ApplicationById(const std::string& AId)
{
    // Stops at the first id match and takes a reference to it, because g_list_free_full below
    // unrefs every element of the list, the match included; the caller owns the returned
    // reference.
    GAppInfo* found = nullptr;
    GList* apps = g_app_info_get_all();
    for (GList* it = apps; it && !found; it = it->next) {
        auto* app = static_cast<GAppInfo*>(it->data);
        const char* id = g_app_info_get_id(app);
        if (id && AId == id)
            found = G_APP_INFO(g_object_ref(app));
    }
    g_list_free_full(apps, g_object_unref);
    return found;
}

} // namespace

std::string ContentTypeOfFile(const std::string& APath)
{
    GFile* file = g_file_new_for_path(APath.c_str());
    const std::string type = ContentTypeOf(file);
    g_object_unref(file);
    return type;
}

std::vector<TGioApplication> ApplicationsForFile(const std::string& APath)
{
    return ApplicationsForContentType(ContentTypeOfFile(APath));
}

bool LaunchDefaultFolderApplication(const std::string& AFolder, std::string& AError)
{
    AError.clear();
    GAppInfo* app = g_app_info_get_default_for_type("inode/directory", FALSE);
    if (!app) {
        AError = "no application";
        return false;
    }
    GFile* file = g_file_new_for_path(AFolder.c_str());
    // A one-node list on the stack that GIO reads only during the launch, so only the GFile is
    // released afterward.
    GList files{file, nullptr, nullptr};
    GError* error = nullptr;
    const bool launched = g_app_info_launch(app, &files, nullptr, &error);
    if (!launched) {
        // A failed launch that set no GError still reports "no application".
        AError = error ? error->message : "no application";
        if (error)
            g_error_free(error);
    }
    g_object_unref(file);
    g_object_unref(app);
    return launched;
}

// The default application comes first, then the others for the type minus any equal to the
// default, so it is not listed twice; an empty type returns an empty list without asking GIO.
std::vector<TGioApplication> ApplicationsForContentType(const std::string& AContentType)
{
    std::vector<TGioApplication> result;
    const std::string& type = AContentType;
    if (type.empty())
        return result;
    // Null when the type has no default; otherwise a reference released at the end.
    GAppInfo* defaultApp = g_app_info_get_default_for_type(type.c_str(), FALSE);
    if (defaultApp) {
        result.push_back(Describe(defaultApp));
    }
    GList* apps = g_app_info_get_all_for_type(type.c_str());
    for (GList* it = apps; it; it = it->next) {
        auto* app = static_cast<GAppInfo*>(it->data);
        if (!defaultApp || !g_app_info_equal(app, defaultApp))
            result.push_back(Describe(app));
    }
    g_list_free_full(apps, g_object_unref);
    if (defaultApp)
        g_object_unref(defaultApp);
    return result;
}

// Reported by LaunchApplicationForFile when no application was found and GIO gave no error of its
// own.
const int NoApplicationErrorCode = G_IO_ERROR_NOT_SUPPORTED;

bool LaunchApplicationForFile(const std::string& AAppId, const std::string& APath, std::string& AError,
                              int* ACode)
{
    AError.clear();
    if (ACode)
        *ACode = 0;
    GFile* file = g_file_new_for_path(APath.c_str());
    GError* error = nullptr;
    GAppInfo* app = nullptr;
    // With no id, GIO's default handler may set error; with an id, ApplicationById sets none, so
    // an unknown id reaches the failure branch with error null.
    if (AAppId.empty())
        app = g_file_query_default_handler(file, nullptr, &error);
    else
        app = ApplicationById(AAppId);
    bool launched = false;
    if (app) {
        GList files{file, nullptr, nullptr};
        launched = g_app_info_launch(app, &files, nullptr, &error);
        g_object_unref(app);
    }
    if (!launched) {
        AError = error ? error->message : "no application";
        if (ACode)
            *ACode = error ? error->code : NoApplicationErrorCode;
        if (error)
            g_error_free(error);
    }
    g_object_unref(file);
    return launched;
}
