// Loads the built Nautilus module the way Nautilus does and drives its menu provider with test file objects.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gmodule.h>
// The module entry points are declared without C linkage for C++ callers.
extern "C" {
#include <nautilus-extension.h>
}

#include <gtest/gtest.h>

#include "KestroCore/MenuComposer.h"
#include "KestroCore/RequestQueue.h"
#include "KestroSupport/AppGroup.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro::testing {
// The module of this build tree (generated for this test program; see kestro_test_paths).
const char *nautilusModulePath();
} // namespace kestro::testing

namespace {

using namespace kestro;

// A selected item as Nautilus hands it to extensions: only its location and folder flag matter here.
struct TestFileInfo {
    GObject parent;
    GFile *location;
    gboolean isDirectory;
};
struct TestFileInfoClass {
    GObjectClass parent;
};

GFile *testFileInfoLocation(NautilusFileInfo *info) {
    return G_FILE(g_object_ref(reinterpret_cast<TestFileInfo *>(info)->location));
}
gboolean testFileInfoIsDirectory(NautilusFileInfo *info) {
    return reinterpret_cast<TestFileInfo *>(info)->isDirectory;
}
void testFileInfoFinalize(GObject *object) {
    g_object_unref(reinterpret_cast<TestFileInfo *>(object)->location);
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

GType testFileInfoType() {
    static const GType type = [] {
        const GTypeInfo info{sizeof(TestFileInfoClass),
                             nullptr,
                             nullptr,
                             [](gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = testFileInfoFinalize; },
                             nullptr,
                             nullptr,
                             sizeof(TestFileInfo),
                             0,
                             nullptr,
                             nullptr};
        const GType registered = g_type_register_static(G_TYPE_OBJECT, "KestroTestFileInfo", &info, GTypeFlags(0));
        const GInterfaceInfo fileInfo{[](gpointer interface, gpointer) {
                                          auto *methods = static_cast<NautilusFileInfoInterface *>(interface);
                                          methods->get_location = testFileInfoLocation;
                                          methods->is_directory = testFileInfoIsDirectory;
                                      },
                                      nullptr, nullptr};
        g_type_add_interface_static(registered, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
        return registered;
    }();
    return type;
}

GObject *fileInfo(GFile *location, bool isDirectory = false) {
    auto *info = reinterpret_cast<TestFileInfo *>(g_object_new(testFileInfoType(), nullptr));
    info->location = location;
    info->isDirectory = isDirectory;
    return G_OBJECT(info);
}

// Nautilus's own type module is internal; a minimal one that is always loaded does the same job.
GType testTypeModuleType() {
    static const GType type = [] {
        const GTypeInfo info{sizeof(GTypeModuleClass),
                             nullptr,
                             nullptr,
                             [](gpointer klass, gpointer) {
                                 G_TYPE_MODULE_CLASS(klass)->load = [](GTypeModule *) -> gboolean { return TRUE; };
                                 G_TYPE_MODULE_CLASS(klass)->unload = [](GTypeModule *) {};
                             },
                             nullptr,
                             nullptr,
                             sizeof(GTypeModule),
                             0,
                             nullptr,
                             nullptr};
        return g_type_register_static(G_TYPE_TYPE_MODULE, "KestroTestTypeModule", &info, GTypeFlags(0));
    }();
    return type;
}

struct LoadedModule {
    void (*initialize)(GTypeModule *) = nullptr;
    void (*shutdown)() = nullptr;
    void (*listTypes)(const GType **, int *) = nullptr;
};

LoadedModule loadModule() {
    GModule *module = g_module_open(kestro::testing::nautilusModulePath(), G_MODULE_BIND_LAZY);
    if (module == nullptr) {
        ADD_FAILURE() << g_module_error();
        return {};
    }
    g_module_make_resident(module);
    LoadedModule loaded;
    gpointer symbol = nullptr;
    if (g_module_symbol(module, "nautilus_module_initialize", &symbol)) {
        loaded.initialize = reinterpret_cast<void (*)(GTypeModule *)>(symbol);
    }
    if (g_module_symbol(module, "nautilus_module_shutdown", &symbol)) {
        loaded.shutdown = reinterpret_cast<void (*)()>(symbol);
    }
    if (g_module_symbol(module, "nautilus_module_list_types", &symbol)) {
        loaded.listTypes = reinterpret_cast<void (*)(const GType **, int *)>(symbol);
    }
    return loaded;
}

std::string labelOf(gpointer item) {
    char *label = nullptr;
    g_object_get(item, "label", &label, nullptr);
    std::string text = label != nullptr ? label : "";
    g_free(label);
    return text;
}

GList *menuFor(NautilusMenuProvider *provider, const std::vector<GObject *> &files) {
    GList *list = nullptr;
    for (GObject *file : files) {
        list = g_list_append(list, file);
    }
    GList *items = nautilus_menu_provider_get_file_items(provider, list);
    g_list_free_full(list, g_object_unref);
    return items;
}

TEST(NautilusModuleTest, OffersTheMenuForSelectedArchivesAndWritesTheChosenRequest) {
    kestro::testing::ScratchFolder scratch;
    ASSERT_EQ(setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1), 0);
    scratch.write("files/a.zip", "x");
    const std::filesystem::path archive = scratch / "files/a.zip";

    const LoadedModule module = loadModule();
    ASSERT_TRUE(module.initialize && module.shutdown && module.listTypes);
    // GType modules are never finalised; this one stays for the process like Nautilus's.
    static GTypeModule *typeModule = G_TYPE_MODULE(g_object_new(testTypeModuleType(), nullptr));
    ASSERT_TRUE(g_type_module_use(typeModule));
    module.initialize(typeModule);
    const GType *types = nullptr;
    int count = 0;
    module.listTypes(&types, &count);
    ASSERT_EQ(count, 1);
    ASSERT_TRUE(g_type_is_a(types[0], NAUTILUS_TYPE_MENU_PROVIDER));
    GObject *provider = G_OBJECT(g_object_new(types[0], nullptr));

    GList *items = menuFor(NAUTILUS_MENU_PROVIDER(provider), {fileInfo(g_file_new_for_path(archive.c_str()))});
    const auto expected = MenuComposer::compose(
        {FinderContext::Kind::archives, {{Url::fileUrl(archive.string()), false}}}, FinderMenuConfig::standard());
    std::vector<std::string> labels;
    for (GList *item = items; item != nullptr; item = item->next) {
        labels.push_back(labelOf(item->data));
    }
    std::vector<std::string> expectedLabels;
    for (const auto &item : expected) {
        expectedLabels.push_back(item.title);
    }
    EXPECT_EQ(labels, expectedLabels);

    const auto extractHere = std::ranges::find(expected, FinderAction::extractHere, &FinderMenuItem::action);
    ASSERT_NE(extractHere, expected.end());
    nautilus_menu_item_activate(
        NAUTILUS_MENU_ITEM(g_list_nth_data(items, static_cast<guint>(extractHere - expected.begin()))));
    g_list_free_full(items, g_object_unref);

    const auto requests = RequestQueue(AppGroup::containerURL()).pending(now());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].action, FinderAction::extractHere);
    EXPECT_EQ(requests[0].urls, std::vector<Url>{Url::fileUrl(archive.string())});

    // Remote items, and selections past the limit, get no items.
    EXPECT_EQ(menuFor(NAUTILUS_MENU_PROVIDER(provider), {fileInfo(g_file_new_for_uri("sftp://host/a.zip"))}), nullptr);
    std::vector<GObject *> many;
    for (int index = 0; index < 201; ++index) {
        many.push_back(fileInfo(g_file_new_for_path(archive.c_str())));
    }
    EXPECT_EQ(menuFor(NAUTILUS_MENU_PROVIDER(provider), many), nullptr);

    g_object_unref(provider);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    module.shutdown();
    unsetenv("XDG_DATA_HOME");
}

} // namespace
