// `tarnwick setup` and `tarnwick info` on fake installations made under a
// scratch HOME: a Steam library named by libraryfolders.vdf with the game
// under a folder of another name and its Proton prefix, a Wine prefix whose
// registry names the game's folder, and decoys that are not the game.
#include "TestSupport.h"

#include "install/GameInstall.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// An empty file will do, as these tests have the game recognised by the names of its archives.
// Missing parent folders are made on the way.
void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    WriteText(file, "");
}

// A game folder: Data with the archives the game is known by.
void MakeGame(const fs::path& folder, std::initializer_list<const char*> archives) {
    for (const char* a : archives)
        Touch(folder / "Data" / a);
}

// Gives every test its own scratch folder with a home inside it, and runs the real program with
// its environment turned to that home. The Make helpers lay out an installation and return the
// game's folder, which the tests then look for in the output and in the written settings file.
class Setup : public ::testing::Test {
protected:
    void SetUp() override {
        // A settings file beside the program would be used before the one that TARNWICK_PLUGCFG
        // points to, and the tests would then read and change the wrong file.
        if (fs::exists(BinaryDir() / "bin" / "plugcfg" / "Tarnwick.ini"))
            GTEST_SKIP() << "bin/plugcfg/Tarnwick.ini exists and would be used instead of the test's file";
        home_ = dir_ / "home";
        fs::create_directories(home_);
    }
    // WINEPREFIX and XDG_CONFIG_HOME are unset so that the settings of whoever runs the tests
    // cannot lead the search out of the scratch home. The env text, such as USER=me, stands after
    // the fixed assignments and before the program, so it can add to them or override them.
    int Run(const std::string& args, std::string* out, std::string* err, const std::string& env = "") {
        std::string cmd = "env -u WINEPREFIX -u XDG_CONFIG_HOME HOME='" + home_.string() + "' TARNWICK_PLUGCFG='" +
                          (dir_ / "cfg").string() + "' " + env + " '" + (BinaryDir() / "bin" / "tarnwick").string() +
                          "' " + args;
        return RunCommand(cmd, out, err);
    }
    // The file inside the folder that Run passes as TARNWICK_PLUGCFG; the two must stay in step.
    fs::path Ini() const { return dir_ / "cfg" / "Tarnwick.ini"; }

    // Steam (native) with a second library; the game in it under a folder
    // named otherwise, with its Proton prefix.
    fs::path MakeSteamGame() {
        // Outside the home folder and with a space in its path, so it has to be found through
        // libraryfolders.vdf and its path kept whole.
        const fs::path lib = dir_ / "games disk" / "SteamLibrary";
        // Library 0 is Steam's own folder, which holds no game here; library 1 is the one with the
        // game.
        WriteTextMk(home_ / ".local/share/Steam/steamapps/libraryfolders.vdf",
                    "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" +
                        (home_ / ".local/share/Steam").string() + "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                        lib.string() + "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"2738630\"\t\t\"123\"\n\t\t}\n\t}\n}\n");
        const fs::path game = lib / "steamapps/common/Odd Name EE";
        // Letters in any case, as a copied Windows folder has them.
        MakeGame(game, {"lod-merged.zip", "NWN2_Models_X1.zip", "nwn2_models.zip", "NWN2_Materials.zip", "2da.zip"});
        // MakeGame creates Data with a capital, so the folder is renamed afterwards. Setup must
        // then find the folder, like the archives in it, whatever the case of its letters.
        fs::rename(game / "Data", game / "data");
        // The manifest ties the app number to the folder name through installdir. The same number
        // names the compatdata folder below, and that is how a game folder and its Proton prefix
        // belong together.
        WriteTextMk(lib / "steamapps/appmanifest_2738630.acf",
                    "\"AppState\"\n{\n\t\"appid\"\t\t\"2738630\"\n\t\"installdir\"\t\t\"Odd Name EE\"\n}\n");
        fs::create_directories(lib / "steamapps/compatdata/2738630/pfx/drive_c/users/steamuser/Documents/"
                                     "Neverwinter Nights 2/override");
        // Not the game: no material archive.
        MakeGame(lib / "steamapps/common/Other Game", {"NWN2_Models.zip"});
        return game;
    }
    // A Wine prefix whose registry names the game's folder on drive C.
    fs::path MakeWineGame() {
        const fs::path prefix = home_ / ".wine";
        const fs::path game = prefix / "drive_c/Some Maker/The Game";
        // Two material archives, unlike the Steam game's one, so the list written for this game
        // has to join them.
        MakeGame(game, {"NWN2_Models.zip", "NWN2_Materials.zip", "NWN2_Materials_X1.zip"});
        // The file itself holds each backslash doubled, as registry files do, hence four in the
        // source. The value Other names a folder that does not exist and must not turn up as a
        // game.
        WriteTextMk(prefix / "system.reg",
                    "WINE REGISTRY Version 2\n\n[Software\\\\Wow6432Node\\\\Some Maker\\\\The Game] 1700000000\n"
                    "\"Location\"=\"C:\\\\Some Maker\\\\The Game\"\n\"Other\"=\"C:\\\\Nowhere\"\n");
        // The user folder is called me, which is why the tests pass USER=me, and it uses the older
        // name My Documents.
        fs::create_directories(prefix / "drive_c/users/me/My Documents/Neverwinter Nights 2/override");
        return game;
    }
    // Makes the parent folders first, since most of the files written here lie several levels deep
    // in a tree that does not exist yet.
    static void WriteTextMk(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        WriteText(file, text);
    }

    ScratchDir dir_;
    fs::path home_;
};

// One long story in which each run starts from the settings file the step before it left, so the
// order of the steps matters: a first setup, a repeat, the second game, back to the first, then
// numbers that are refused.
TEST_F(Setup, FindsTheGamesAndWritesTheEnvironmentKeepingTheUsersLines) {
    const fs::path steamGame = MakeSteamGame();
    const fs::path wineGame = MakeWineGame();
    // The user's own folder and archive, which setup must keep first.
    const std::string mySkeletons = (dir_ / "my skeletons").string();
    // Neither this archive nor the folder above exists on disk. Setup has to keep the user's
    // entries all the same.
    const std::string myZip = (dir_ / "mods" / "my_skeletons.zip").string();
    // GR2Path and GR2Zip are there to be extended, while TextureZip and TexturePath are missing
    // and have to be added.
    const std::string userText = "; my own notes\n[MDBExport]\nCol2Match=*_X2\n[Environment]\n"
                                 "GR2Path=" +
                                 mySkeletons + "\nGR2Zip=" + myZip + "\n";
    WriteTextMk(Ini(), userText);

    std::string out, err;
    ASSERT_EQ(Run("setup", &out, &err, "USER=me"), 0) << err << out;
    // The numbers in front matter: --pick further down relies on Steam's game being 1 and Wine's
    // being 2.
    EXPECT_NE(out.find("1. " + steamGame.string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("2. " + wineGame.string() + "\n"), std::string::npos) << out;
    // The decoy in the same library has models but no materials, so it must not be listed.
    EXPECT_EQ(out.find("Other Game"), std::string::npos) << out;
    EXPECT_NE(out.find("Using the first"), std::string::npos) << out;

    // Written in small letters, as the folder is on disk after the rename; the expected paths
    // carry the names as they are there.
    const fs::path data = steamGame / "data";
    const fs::path override = dir_ / "games disk/SteamLibrary/steamapps/compatdata/2738630/pfx/drive_c/users/"
                                     "steamuser/Documents/Neverwinter Nights 2/override";
    // The user's entries come first in each list and the game's follow. The model archives go to
    // GR2Zip and the material archive to TextureZip, while 2da.zip belongs to neither. Comments,
    // other sections and existing keys keep their places, and the two new keys come at the end.
    const std::string expected = "; my own notes\n[MDBExport]\nCol2Match=*_X2\n[Environment]\n"
                                 "GR2Path=" +
                                 mySkeletons + ";" + override.string() +
                                 "\n"
                                 "GR2Zip=" +
                                 myZip + ";" + (data / "lod-merged.zip").string() + ";" +
                                 (data / "nwn2_models.zip").string() + ";" + (data / "NWN2_Models_X1.zip").string() +
                                 "\n"
                                 "TextureZip=" +
                                 (data / "NWN2_Materials.zip").string() + "\nTexturePath=" + override.string() + "\n";
    // Compares the whole file, so a lost comment or a moved line fails too.
    EXPECT_EQ(ReadText(Ini()), expected);

    // Once more: nothing is added twice.
    ASSERT_EQ(Run("setup", &out, &err, "USER=me"), 0) << err;
    EXPECT_EQ(ReadText(Ini()), expected);

    ASSERT_EQ(Run("info", &out, &err), 0) << err;
    EXPECT_NE(out.find("Game: " + steamGame.string() + "\n"), std::string::npos) << out;

    // The second installation, by number; its prefix's user folder.
    WriteTextMk(Ini(), "[Environment]\n");
    ASSERT_EQ(Run("setup --pick 2", &out, &err, "USER=me"), 0) << err;
    const std::string text = ReadText(Ini());
    // The line break at the end shows that the list stops after the second archive.
    EXPECT_NE(text.find("TextureZip=" + (wineGame / "Data/NWN2_Materials.zip").string() + ";" +
                        (wineGame / "Data/NWN2_Materials_X1.zip").string() + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("GR2Path=" +
                        (home_ / ".wine/drive_c/users/me/My Documents/Neverwinter Nights 2/override").string() + "\n"),
              std::string::npos)
        << text;
    ASSERT_EQ(Run("info", &out, &err), 0) << err;
    EXPECT_NE(out.find("Game: " + wineGame.string() + "\n"), std::string::npos) << out;

    // Back to the first: its paths replace the second's in every list, and
    // info shows it again.
    ASSERT_EQ(Run("setup --pick 1", &out, &err, "USER=me"), 0) << err;
    const std::string back = ReadText(Ini());
    // No path of the second game may be left in any list, and its user folder is checked
    // separately below because it lies outside the game's folder.
    EXPECT_EQ(back.find(wineGame.string()), std::string::npos) << back;
    EXPECT_EQ(back.find(".wine/drive_c/users/me"), std::string::npos) << back;
    // The list starts with the first game's archive right after the equals sign, so nothing stands
    // before it.
    EXPECT_NE(back.find("GR2Zip=" + (data / "lod-merged.zip").string() + ";"), std::string::npos) << back;
    EXPECT_NE(back.find("TexturePath=" + override.string() + "\n"), std::string::npos) << back;
    ASSERT_EQ(Run("info", &out, &err), 0) << err;
    EXPECT_NE(out.find("Game: " + steamGame.string() + "\n"), std::string::npos) << out;

    // Numbers that name no installation: status 2, one line, nothing written.
    for (const char* pick : {"0", "3", "-1"}) {
        SCOPED_TRACE(pick);
        EXPECT_EQ(Run(std::string("setup --pick ") + pick, &out, &err, "USER=me"), 2);
        EXPECT_TRUE(OneFailure(err, "setup", std::string("tarnwick setup: --pick ") + pick + ": ")) << err;
        // Compared with the text kept before the loop, so each refused number must leave the file
        // exactly as it was.
        EXPECT_EQ(ReadText(Ini()), back);
    }
}

// Newer Lutris keeps its game files in ~/.local/share/lutris/games; Heroic
// keeps a game's prefix under Prefixes/default/NAME, where the override
// folder is.
TEST_F(Setup, NewerLutrisAndHeroicPrefixes) {
    // Lies outside the home folder, so the search can reach it just through the prefix line in the
    // Lutris file written below.
    const fs::path lutrisPrefix = dir_ / "lutris prefixes" / "nwn2";
    MakeGame(lutrisPrefix / "drive_c/Games/NWN2", {"NWN2_Models.zip", "NWN2_Materials.zip"});
    const fs::path lutrisOverride = lutrisPrefix / "drive_c/users/me/Documents/Neverwinter Nights 2/override";
    fs::create_directories(lutrisOverride);
    WriteTextMk(home_ / ".local/share/lutris/games/neverwinter-nights-2-1700000000.yml",
                "game:\n  exe: drive_c/Games/NWN2/nwn2.exe\n  prefix: " + lutrisPrefix.string() + "\nwine: {}\n");
    // The game's folder holds no prefix of its own. The override folder sits in a prefix elsewhere
    // that shares the folder's name, Neverwinter Nights 2, and setup has to bring the two
    // together.
    const fs::path heroicGame = home_ / "Games/Heroic/Neverwinter Nights 2";
    MakeGame(heroicGame, {"NWN2_Models.zip", "NWN2_Materials.zip"});
    const fs::path heroicOverride = home_ / "Games/Heroic/Prefixes/default/Neverwinter Nights 2/drive_c/users/me/"
                                            "Documents/Neverwinter Nights 2/override";
    fs::create_directories(heroicOverride);

    std::string out, err;
    ASSERT_EQ(Run("setup --dry-run", &out, &err, "USER=me"), 0) << err;
    // The text begins with the dot after the number and not with the number itself, so the test
    // does not depend on which of the two games is listed first.
    EXPECT_NE(out.find(". " + (lutrisPrefix / "drive_c/Games/NWN2").string() + "\n   found in: Lutris prefix"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("override folder: " + lutrisOverride.string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(". " + heroicGame.string() + "\n   found in: Heroic folder"), std::string::npos) << out;
    EXPECT_NE(out.find("override folder: " + heroicOverride.string() + "\n"), std::string::npos) << out;
    // A dry run reports what it finds but leaves no settings file behind.
    EXPECT_FALSE(fs::exists(Ini()));
}

TEST_F(Setup, OtherLaunchersAndTheNamedFolder) {
    // Lutris (a prefix in ~/Games), Bottles and Heroic (a plain game folder).
    MakeGame(home_ / "Games/nwn2/drive_c/GOG Games/NWN2 Complete", {"NWN2_Models.zip", "NWN2_Materials.zip"});
    // The folder names inside the prefix say nothing about the game, so its archives must give it
    // away.
    MakeGame(home_ / ".local/share/bottles/bottles/Games/drive_c/Program Files (x86)/Maker/Game",
             {"NWN2_Models.zip", "NWN2_Materials.zip"});
    MakeGame(home_ / "Games/Heroic/Neverwinter", {"NWN2_Models.zip", "NWN2_Materials.zip"});
    std::string out, err;
    ASSERT_EQ(Run("setup --dry-run", &out, &err), 0) << err;
    for (const char* where : {"Lutris prefix", "Bottles prefix", "Heroic folder"})
        EXPECT_NE(out.find(where), std::string::npos) << where << "\n" << out;
    EXPECT_NE(out.find("Would write"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(Ini()));

    // Three installations exist, and --game chooses by folder instead of by number. The dry run
    // wrote nothing, so this run creates the settings file.
    ASSERT_EQ(Run("setup --game '" + (home_ / "Games/Heroic/Neverwinter").string() + "'", &out, &err), 0) << err;
    EXPECT_NE(ReadText(Ini()).find("GR2Zip=" + (home_ / "Games/Heroic/Neverwinter/Data/NWN2_Models.zip").string()),
              std::string::npos);
    // A new file also gets the program's defaults.
    EXPECT_NE(ReadText(Ini()).find("ScaleFactor=100"), std::string::npos);
}

TEST_F(Setup, NothingFoundFailsAndSaysWhere) {
    // A models archive without one for materials is not enough to be the game.
    MakeGame(home_ / "Games/notit", {"NWN2_Models.zip"});
    // The same folder is tried both ways: passed over by the search, and refused when named
    // outright. Each has its own message.
    struct Case {
        std::string args;
        const char* message;
    } cases[] = {
        {"setup", "the game was not found"},
        {"setup --game '" + (home_ / "Games/notit").string() + "'", "not the game's folder"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_NE(Run(c.args, &out, &err), 0) << c.args;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": " << err;
    }
    // A failed run must not leave a settings file either.
    EXPECT_FALSE(fs::exists(Ini()));
}

TEST(SetupParts, SteamLibraryFoldersAndWindowsPaths) {
    using tarnwick::app::ParseSteamLibraryFolders;
    // The current form and the old one (numbered paths).
    EXPECT_EQ(ParseSteamLibraryFolders("\"libraryfolders\"\n{\n \"0\"\n {\n  \"path\" \"/a/b\"\n  \"label\" \"\"\n }\n"
                                       " \"1\"\n {\n  \"path\"  \"/c d\\\\e\"\n }\n}\n"),
              (std::vector<fs::path>{"/a/b", "/c d\\e"}));
    // In the old form the path is the value of a numbered key itself. TimeNextStatsReport also has
    // a value in quotes, but its key is not a number, so it must not be taken for a library.
    EXPECT_EQ(
        ParseSteamLibraryFolders("\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\"1\"\n\t\"1\"\t\"/old/lib\"\n}"),
        (std::vector<fs::path>{"/old/lib"}));

    ScratchDir dir;
    // The tests below need a drive_c with one real folder in it, whose spelling the results are
    // compared with.
    fs::create_directories(dir / "drive_c/Program Files/Game");
    using tarnwick::app::WindowsPathInPrefix;
    // Windows ignores the case of letters, so the path returned has to take the spelling found on
    // disk.
    EXPECT_EQ(WindowsPathInPrefix(dir.path(), "C:\\PROGRAM FILES\\game"), dir / "drive_c/Program Files/Game");
    // New does not exist. The part that does is matched, the rest is kept as written, and a small
    // drive letter and forward slashes are accepted.
    EXPECT_EQ(WindowsPathInPrefix(dir.path(), "c:/Program Files/New"), dir / "drive_c/Program Files/New");
    EXPECT_EQ(WindowsPathInPrefix(dir.path(), "D:\\Game"), std::nullopt); // no such drive
    // A network path has no drive letter, so there is no folder in the prefix for it.
    EXPECT_EQ(WindowsPathInPrefix(dir.path(), "\\\\server\\share"), std::nullopt);
}

TEST(SetupParts, MergedListsKeepTheUsersEntries) {
    using tarnwick::app::MergePathList;
    struct Case {
        // The list as the user wrote it, variables included; the merged text must keep these
        // entries in this form.
        const char* user;
        // The same list with its variables filled in, used to tell whether a path is there
        // already. ${Game}/a.zip stands for /g/a.zip here, so adding /g/a.zip changes nothing and
        // the variable stays.
        const char* expanded;
        // The paths to add, in order. Those already in the user's list are left out: with /g/a.zip
        // present, just /g/b.zip is appended.
        std::vector<fs::path> add;
        const char* result;
    } cases[] = {
        {"", "", {"/g/a.zip", "/g/b.zip"}, "/g/a.zip;/g/b.zip"},
        {"/m/x.zip ; /g/a.zip", "/m/x.zip;/g/a.zip", {"/g/a.zip", "/g/b.zip"}, "/m/x.zip;/g/a.zip;/g/b.zip"},
        // An entry written with a variable that expands to one of ours.
        {"${Game}/a.zip", "/g/a.zip", {"/g/a.zip"}, "${Game}/a.zip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MergePathList(c.user, c.expanded, c.add), c.result) << c.user;
}

} // namespace
