// The store over its file: loading, the atomic locked update, the key rules and the default place.
#include "platform/regfile/regfile_store.h"
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using platform::RegistryValue;

RegistryValue sz(QStringView text) { return {platform::REG_SZ, platform::registryString(text.toString())}; }

QByteArray readFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

class ARegistryFile : public testing::Test {
protected:
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kestrum-platform/HKEY_CURRENT_USER.reg"));
    const QString keyA = QStringLiteral("HKEY_CURRENT_USER\\Software\\A");
    const QString keyB = QStringLiteral("HKEY_CURRENT_USER\\Software\\B");
};

TEST_F(ARegistryFile, ThatIsMissingIsAnEmptyRegistry) {
    regfile::RegFileStore store;
    store.setValue(keyA, QStringLiteral("old"), sz(u"x"));
    store.load(path);
    EXPECT_TRUE(store.keyExists(QStringLiteral("HKEY_CURRENT_USER")));
    EXPECT_TRUE(store.subKeys(QStringLiteral("HKEY_CURRENT_USER")).isEmpty());
}

TEST_F(ARegistryFile, ThatIsSavedIsReadBackAndLeavesNoTemporaryFile) {
    regfile::RegFileStore store;
    store.setValue(keyA, QStringLiteral("Directory"), sz(u"C:\\STATS"));
    store.save(path);

    regfile::RegFileStore reread;
    reread.load(path);
    EXPECT_EQ(reread.value(keyA, QStringLiteral("Directory")), sz(u"C:\\STATS"));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

TEST_F(ARegistryFile, ThatIsMalformedNamesItsLineAndLeavesTheStoreAsItWas) {
    regfile::RegFileStore store;
    store.setValue(keyA, QStringLiteral("kept"), sz(u"yes"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFile(path, "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\B]\r\n\"a\"=dword:xyz\r\n");
    try {
        store.load(path);
        FAIL() << "the file was accepted";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_TRUE(error.description().contains(path + QStringLiteral(":3: bad dword value"))) << error.what();
    }
    EXPECT_EQ(store.value(keyA, QStringLiteral("kept")), sz(u"yes"));
    EXPECT_FALSE(store.keyExists(keyB));
}

TEST_F(ARegistryFile, KeepsTheKeysOfAnotherWriterAcrossUpdates) {
    regfile::RegFileStore::update(path, [&](platform::RegistryStore& store) {
        store.setValue(keyA, QStringLiteral("first"), sz(u"1"));
    });
    regfile::RegFileStore::update(path, [&](platform::RegistryStore& store) {
        store.setValue(keyB, QStringLiteral("second"), sz(u"2"));
    });

    regfile::RegFileStore reread;
    reread.load(path);
    EXPECT_EQ(reread.value(keyA, QStringLiteral("first")), sz(u"1"));
    EXPECT_EQ(reread.value(keyB, QStringLiteral("second")), sz(u"2"));
}

TEST_F(ARegistryFile, IsLockedAgainstOtherWritersWhileAnUpdateChangesIt) {
    std::optional<int> otherLock;
    regfile::RegFileStore::update(path, [&](platform::RegistryStore&) {
        const int fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        otherLock = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        ::close(fd);
    });
    EXPECT_EQ(otherLock, EWOULDBLOCK);
}

TEST_F(ARegistryFile, StaysAsItWasWhenAnUpdateFails) {
    regfile::RegFileStore::update(path, [&](platform::RegistryStore& store) { store.setValue(keyA, "a", sz(u"1")); });
    const QByteArray before = readFile(path);
    EXPECT_THROW(regfile::RegFileStore::update(path, [&](platform::RegistryStore& store) {
        store.setValue(keyB, "b", sz(u"2"));
        runtime::raise(runtime::ErrorCode::InvalidArgument);
    }), runtime::RuntimeError);
    EXPECT_EQ(readFile(path), before);
}

// ---------------------------------------------------------------------------------------------

class AStore : public testing::Test {
protected:
    regfile::RegFileStore store;
};

TEST_F(AStore, KeepsTheCaseOfKeysAndValueNamesFirstWritten) {
    store.setValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrum"), QStringLiteral("Directory"), sz(u"1"));
    store.setValue(QStringLiteral("hkey_current_user\\SOFTWARE\\KESTRUM\\Setup"), QStringLiteral("DIRECTORY"),
                   sz(u"2"));
    store.setValue(QStringLiteral("HKEY_CURRENT_USER\\software\\kestrum"), QStringLiteral("DIRECTORY"), sz(u"3"));

    EXPECT_EQ(store.subKeys(QStringLiteral("HKEY_CURRENT_USER")), QStringList({"Software"}));
    EXPECT_EQ(store.subKeys(QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrum")), QStringList({"Setup"}));
    EXPECT_EQ(store.valueNames(QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrum")), QStringList({"Directory"}));
    EXPECT_EQ(store.value(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\kestrum"), QStringLiteral("directory")),
              sz(u"3"));
}

TEST_F(AStore, ListsOnlyTheKeysDirectlyBelowAKeyInCaseInsensitiveOrder) {
    for (const char* name : {"b", "A\\deep", "C", "a b", "_x"})
        store.createKey(QStringLiteral("HKEY_CURRENT_USER\\K\\") + name);
    EXPECT_EQ(store.subKeys(QStringLiteral("HKEY_CURRENT_USER\\K")), QStringList({"A", "a b", "b", "C", "_x"}));
}

TEST_F(AStore, DeletesAKeyWithTheKeysBelowItButNotItsNamesakes) {
    for (const char* name : {"K\\A\\B", "K\\AB", "K\\A B"})
        store.createKey(QStringLiteral("HKEY_CURRENT_USER\\") + name);
    store.deleteKey(QStringLiteral("HKEY_CURRENT_USER\\k\\a"));
    EXPECT_FALSE(store.keyExists(QStringLiteral("HKEY_CURRENT_USER\\K\\A\\B")));
    EXPECT_EQ(store.subKeys(QStringLiteral("HKEY_CURRENT_USER\\K")), QStringList({"A B", "AB"}));
}

TEST_F(AStore, RefusesAKeyItCouldNotWriteToItsFile) {
    for (const char* path : {"HKEY_NOWHERE\\K", "HKEY_CURRENT_USER\\\\K", "HKEY_CURRENT_USER\\K\\"}) {
        try {
            store.setValue(QString::fromLatin1(path), QStringLiteral("a"), sz(u"1"));
            ADD_FAILURE() << path << " was accepted";
        } catch (const runtime::RuntimeError& error) {
            EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::InvalidArgument).number) << path;
        }
    }
}

// ---------------------------------------------------------------------------------------------

struct PlaceCase {
    const char* name;
    const char* registry;    // KESTRUM_REGISTRY, or null when unset
    const char* configHome;  // XDG_CONFIG_HOME, or null when unset
    const char* expected;
};

class TheDefaultRegistryPath : public testing::TestWithParam<PlaceCase> {
protected:
    void SetUp() override {
        for (const char* name : variables) saved_.push_back(qgetenv(name));
        qputenv("HOME", "/home/user");
    }
    void TearDown() override {
        for (std::size_t i = 0; i < std::size(variables); ++i)
            set(variables[i], saved_[i].isNull() ? nullptr : saved_[i].constData());
    }
    static void set(const char* name, const char* text) {
        if (text == nullptr)
            qunsetenv(name);
        else
            qputenv(name, text);
    }

private:
    static constexpr const char* variables[] = {"KESTRUM_REGISTRY", "XDG_CONFIG_HOME", "HOME"};
    std::vector<QByteArray> saved_;
};

TEST_P(TheDefaultRegistryPath, FollowsTheEnvironment) {
    set("KESTRUM_REGISTRY", GetParam().registry);
    set("XDG_CONFIG_HOME", GetParam().configHome);
    EXPECT_EQ(regfile::defaultRegistryPath(), QString::fromUtf8(GetParam().expected));
}

const PlaceCase placeCases[] = {
    {"UnderTheConfigFolderInHome", nullptr, nullptr, "/home/user/.config/kestrum-platform/HKEY_CURRENT_USER.reg"},
    {"UnderTheConfigHome", nullptr, "/xdg", "/xdg/kestrum-platform/HKEY_CURRENT_USER.reg"},
    {"UnderHomeWhenTheConfigHomeIsEmpty", nullptr, "", "/home/user/.config/kestrum-platform/HKEY_CURRENT_USER.reg"},
    {"UnderHomeWhenTheConfigHomeIsRelative", nullptr, "xdg",
     "/home/user/.config/kestrum-platform/HKEY_CURRENT_USER.reg"},
    {"TheFileTheVariableNames", "/tmp/other.reg", "/xdg", "/tmp/other.reg"},
    {"UnderTheConfigHomeWhenTheVariableIsEmpty", "", "/xdg", "/xdg/kestrum-platform/HKEY_CURRENT_USER.reg"},
};

INSTANTIATE_TEST_SUITE_P(Environments, TheDefaultRegistryPath, testing::ValuesIn(placeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
