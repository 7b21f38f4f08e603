// Loads the built Nautilus module the way Nautilus does and drives its menu provider with test file objects.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gmodule.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
// The module entry points are declared without C linkage for C++ callers.
extern "C" {
#include <nautilus-extension.h>
}

#include <gtest/gtest.h>

#include "KestroCore/IPCContracts.h"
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

// GType modules are never finalised; this one stays for the process like Nautilus's.
GTypeModule *sharedTypeModule() {
    static GTypeModule *typeModule = [] {
        auto *created = G_TYPE_MODULE(g_object_new(testTypeModuleType(), nullptr));
        g_type_module_use(created);
        return created;
    }();
    return typeModule;
}

// From here on, every eventfd(2) of this process fails as it does when the process has no descriptor left.
void failEventDescriptors() {
    std::array<sock_filter, 4> filter{{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_eventfd2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    }};
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    ASSERT_EQ(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
    ASSERT_EQ(prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program), 0);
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

std::vector<std::string> labelsOf(GList *items) {
    std::vector<std::string> labels;
    for (GList *item = items; item != nullptr; item = item->next) {
        labels.push_back(labelOf(item->data));
    }
    return labels;
}

NautilusMenuItem *itemShowing(GList *items, const std::string &label) {
    for (GList *item = items; item != nullptr; item = item->next) {
        if (labelOf(item->data) == label) {
            return NAUTILUS_MENU_ITEM(item->data);
        }
    }
    ADD_FAILURE() << "no item " << label;
    return nullptr;
}

std::string titleOf(FinderAction action, const FinderContext &context) {
    const auto items = MenuComposer::compose(context, FinderMenuConfig::standard());
    const auto item = std::ranges::find(items, action, &FinderMenuItem::action);
    return item != items.end() ? item->title : std::string();
}

// The module as Nautilus holds it: loaded, initialised with a container of the test's own, a stand-in program that
// records each start and no session bus, and one menu provider.
class NautilusModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1), 0);
        scratch.write("program", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (scratch / "started").string() + "'\n");
        std::filesystem::permissions(scratch / "program", std::filesystem::perms::owner_all);
        ASSERT_EQ(setenv("KESTRO_PROGRAM", (scratch / "program").c_str(), 1), 0);
        ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (scratch / "no-bus").string()).c_str(), 1), 0);
        ASSERT_TRUE(module.initialize && module.shutdown && module.listTypes);
        module.initialize(sharedTypeModule());
        const GType *types = nullptr;
        int count = 0;
        module.listTypes(&types, &count);
        ASSERT_EQ(count, 1);
        ASSERT_TRUE(g_type_is_a(types[0], NAUTILUS_TYPE_MENU_PROVIDER));
        provider = G_OBJECT(g_object_new(types[0], nullptr));
    }
    void TearDown() override {
        if (provider != nullptr) {
            g_object_unref(provider);
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (module.shutdown) {
            module.shutdown();
        }
        unsetenv("XDG_DATA_HOME");
        unsetenv("KESTRO_PROGRAM");
    }
    GList *menuFor(const std::vector<GObject *> &files) const {
        return ::menuFor(NAUTILUS_MENU_PROVIDER(provider), files);
    }
    GObject *file(const std::string &name, bool isDirectory = false) const {
        scratch.write("files/" + name, "x");
        return fileInfo(g_file_new_for_path((scratch / "files" / name).c_str()), isDirectory);
    }
    Url urlOf(const std::string &name, bool isDirectory = false) const {
        return Url::fileUrl((scratch / "files" / name).string(), isDirectory);
    }
    std::vector<ActionRequest> requests() const { return RequestQueue(AppGroup::containerURL()).pending(now()); }
    // The links the stand-in program was started with, once it has been started `count` times (it runs detached).
    std::vector<std::string> startedWith(std::size_t count) const {
        std::vector<std::string> links;
        for (int attempt = 0; attempt < 600 && links.size() < count; ++attempt) {
            if (attempt > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            links.clear();
            std::ifstream record(scratch / "started");
            for (std::string line; std::getline(record, line);) {
                links.push_back(line);
            }
        }
        return links;
    }

    kestro::testing::ScratchFolder scratch;
    const LoadedModule module = loadModule();
    GObject *provider = nullptr;
};

TEST_F(NautilusModuleTest, OffersTheComposedMenuAndNothingForRemoteOrTooLargeSelections) {
    GList *items = menuFor({file("a.zip")});
    std::vector<std::string> expected;
    for (const auto &item : MenuComposer::compose({FinderContext::Kind::archives, {{urlOf("a.zip"), false}}},
                                                  FinderMenuConfig::standard())) {
        expected.push_back(item.title);
    }
    EXPECT_EQ(labelsOf(items), expected);
    g_list_free_full(items, g_object_unref);

    EXPECT_EQ(menuFor({fileInfo(g_file_new_for_uri("sftp://host/a.zip"))}), nullptr);
    std::vector<GObject *> many;
    for (int index = 0; index < 201; ++index) {
        many.push_back(file("a.zip"));
    }
    EXPECT_EQ(menuFor(many), nullptr);
}

TEST_F(NautilusModuleTest, AClickRunsWhatItsItemShowedWhateverViewsWereBuiltSince) {
    // Nautilus builds the menu of every open view ahead of time, so another view's build comes between the build of
    // the clicked item's menu and the click.
    GList *firstView = menuFor({file("a.zip")});
    GList *secondView = menuFor({file("notes.txt"), file("photos", true)});
    const FinderContext firstContext{FinderContext::Kind::archives, {{urlOf("a.zip"), false}}};
    nautilus_menu_item_activate(itemShowing(firstView, titleOf(FinderAction::extractHere, firstContext)));
    g_list_free_full(firstView, g_object_unref);

    auto written = requests();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].action, FinderAction::extractHere);
    EXPECT_EQ(written[0].urls, std::vector<Url>{urlOf("a.zip")});

    // The second view's items still run their own action once the first view's are gone.
    const FinderContext secondContext{FinderContext::Kind::files,
                                      {{urlOf("notes.txt"), false}, {urlOf("photos", true), true}}};
    nautilus_menu_item_activate(itemShowing(secondView, titleOf(FinderAction::compressZip, secondContext)));
    g_list_free_full(secondView, g_object_unref);
    written = requests();
    ASSERT_EQ(written.size(), 2u);
    const auto second = std::ranges::find(written, FinderAction::compressZip, &ActionRequest::action);
    ASSERT_NE(second, written.end());
    EXPECT_EQ(second->urls, (std::vector<Url>{urlOf("notes.txt"), urlOf("photos", true)}));

    // Each click started the program it was given with its request's link, never the installed program.
    auto links = startedWith(2);
    std::ranges::sort(links);
    std::vector<std::string> expected;
    for (const auto &request : written) {
        expected.push_back(IPCContracts::requestURL(request.id).absoluteString());
    }
    std::ranges::sort(expected);
    EXPECT_EQ(links, expected);
}

TEST_F(NautilusModuleTest, LabelsShowTheNamesAsTheyAreAndTheFileInfoSaysWhatIsAFolder) {
    struct Case {
        const char *name;
        std::string fileName;
        bool reportedAsFolder;
        std::string inLabel;
        std::string action;
    } const cases[] = {
        // GTK takes a single underscore as a mnemonic mark.
        {"underscores", "my_old_photos.zip", false, "my__old__photos", "archive.extractToFolder"},
        {"not UTF-8", "caf\xE9.zip", false, "caf\uFFFD", "archive.extractToFolder"},
        // The file info decides, without a look at the disk: a file it calls a folder is offered for compressing.
        {"folder by file info", "bundle.zip", true, "bundle", "file.compressZip"},
    };
    for (const auto &labelCase : cases) {
        SCOPED_TRACE(labelCase.name);
        GList *items = menuFor({file(labelCase.fileName, labelCase.reportedAsFolder)});
        ASSERT_NE(items, nullptr);
        const auto labels = labelsOf(items);
        EXPECT_TRUE(std::ranges::any_of(labels, [&](const std::string &label) {
            return label.find(labelCase.inLabel) != std::string::npos;
        })) << ::testing::PrintToString(labels);
        for (const auto &label : labels) {
            EXPECT_TRUE(g_utf8_validate(label.c_str(), -1, nullptr)) << label;
        }
        std::vector<std::string> names;
        for (GList *item = items; item != nullptr; item = item->next) {
            char *name = nullptr;
            g_object_get(item->data, "name", &name, nullptr);
            names.emplace_back(name);
            g_free(name);
        }
        EXPECT_NE(std::ranges::find(names, "Kestro::" + labelCase.action), names.end())
            << ::testing::PrintToString(names);
        g_list_free_full(items, g_object_unref);
    }
}

// A module that lets a C++ exception out of a C entry point takes Nautilus down with it.
TEST_F(NautilusModuleTest, AnEntryPointThatFailsLeavesTheFileManagerRunning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    module.shutdown();
    EXPECT_EXIT(
        {
            // Without event descriptors the module can neither reach the bus nor watch its configuration.
            failEventDescriptors();
            module.initialize(sharedTypeModule());
            GList *items = menuFor({fileInfo(g_file_new_for_path("/a.zip"))});
            g_list_free_full(items, g_object_unref);
            module.shutdown();
            // Leaves at once: the leak check at exit has nothing to say about a process cut short.
            _exit(items == nullptr ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
