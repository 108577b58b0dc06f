/*
 * Converts between the settings values in memory and an archived object, driven by one table in
 * which a row pairs a stored key name with functions to write and read it. Encoding walks the rows
 * in order into a fresh writer and returns the writer's object. Decoding walks the same rows over
 * values the caller has already filled with defaults, then runs two steps that need several keys
 * at once. Rows get their key name as an argument and reach their data through the values passed
 * in, so the shared table itself holds no settings.
 */
#include "app/settings/MivContextCoder.h"

#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

// This text is stored data as well as code: with a different string, a marker saved under the
// present one would no longer be found.
QString MivContextCoder::migrationKey()
{
    return QStringLiteral("migrated_1.13.4");
}

// Calls each row's encode without testing it, so a row must supply one even when its decode is
// empty; calling an empty std::function throws std::bad_function_call.
plat::ArchivedObject MivContextCoder::encode(const Values& values)
{
    plat::ObjectArchiveWriter coder(QString::fromLatin1(kClassName));
    // Table order is write order here, so moving a row changes the order of keys in new archives.
    for (const Key& key : keys())
        key.encode(values, key.name, coder);
    return coder.object();
}

// Values must hold its defaults on entry, because a row may return without touching its field. For
// example, with no "colors" key the colour row returns early and lightColors stays as the caller
// set it.
void MivContextCoder::decode(const plat::ObjectArchiveReader& coder, Values& values)
{
    for (const Key& key : keys()) {
        // A font family row such as "fontName" has nothing to run here, since the "fontSize" row
        // reads both; without the test the empty function would throw.
        if (key.decode)
            key.decode(coder, key.name, values);
    }
    // Has to wait for the whole loop, as it compares two rows' results. If "colors" held a
    // dictionary and "dark-colors" held a text, the dark scheme is absent by now and gets a copy
    // of the light one; if both are absent, both stay so.
    completeColorSchemes(values.fields);
    // Called on every decode; the marker in the general store is what limits it to once, so the
    // "dictionary" row must have been read first.
    migrateOnce(values);
}

// The table is built on the first call and shared by all later ones; C++ makes that initialisation
// thread-safe.
const QList<MivContextCoder::Key>& MivContextCoder::keys()
{
    // The strings are the stored names and may differ from the fields: "dualMode2" fills dualMode,
    // and "showHighlight" fills showHighlightOnInactive. Renaming a field is harmless to saved
    // settings, but renaming a string makes the old value look missing. A font's family name
    // appears in two rows, and both must change together.
    static const QList<Key> table{
        boolKey("isFullScreen", &Fields::isFullScreen),
        textKey("svnVersion", &Fields::svnVersion),
        boolKey("hideTitlebar", &Fields::hideTitlebar),
        boolKey("showSquareBrackets", &Fields::showSquareBrackets),
        boolKey("showParentDir", &Fields::showParentDir),
        int64Key("tableRowHeightMargin", &Fields::tableRowHeightMargin),
        int64Key("lastFilterOperation", &Fields::lastFilterOperation),
        int64Key("openTabPlacementOption", &Fields::openTabPlacementOption),
        int64Key("overwriteOption", &Fields::overwriteOption),
        textKey("compressorOption", &Fields::compressorOption),
        boolKey("enableSVN", &Fields::enableSVN),
        boolKey("enableGIT", &Fields::enableGIT),
        boolKey("calculateAllSizes", &Fields::calculateAllSizes),
        boolKey("useTrash", &Fields::useTrash),
        boolKey("useLocalizedNames", &Fields::useLocalizedNames),
        boolKey("dontShowFullDiskAccessInfo", &Fields::dontShowFullDiskAccessInfo),
        boolKey("dirCountInFooter", &Fields::dirCountInFooter),
        boolKey("opersOnDock", &Fields::opersOnDock),
        boolKey("panelAnimation", &Fields::panelAnimation),
        boolKey("synchPanelTablesSettings", &Fields::synchPanelTablesSettings),
        boolKey("openTabAnimation", &Fields::openTabAnimation),
        boolKey("confirmCopy", &Fields::confirmCopy),
        boolKey("confirmDelete", &Fields::confirmDelete),
        boolKey("doInBackground", &Fields::doInBackground),
        boolKey("doMergeFolders", &Fields::doMergeFolders),
        boolKey("doCopyPermissions", &Fields::doCopyPermissions),
        toolsKey("tools"),
        colorSchemeKey("colors", &Fields::lightColors),
        colorSchemeKey("dark-colors", &Fields::darkColors),
        boolKey("alternate", &Fields::alternate),
        int32Key("tabConstantSize", &Fields::tabConstantSize),
        textKey("tabStyle", &Fields::tabStyle),
        int32Key("maxHistoryEntries", &Fields::maxHistoryEntries),
        boolKey("tabVariableSize", &Fields::tabVariableSize),
        boolKey("commonFavs", &Fields::commonFavs),
        boolKey("addOpenedDocumentsToRecent", &Fields::addOpenedDocumentsToRecent),
        boolKey("commonHistory", &Fields::commonHistory),
        boolKey("showHighlight", &Fields::showHighlightOnInactive),
        boolKey("horizontalGrid", &Fields::showHorizontalGrid),
        boolKey("verticalGrid", &Fields::showVerticalGrid),
        boolKey("dualVertical", &Fields::dualVertical),
        boolKey("boldFolders", &Fields::boldFolders),
        boolKey("foldersAlwaysByName", &Fields::foldersAlwaysByName),
        boolKey("showLabelAsCircle", &Fields::showLabelAsCircle),
        boolKey("foldersFirst", &Fields::foldersFirst),
        boolKey("packagesFirst", &Fields::packagesFirst),
        boolKey("iconPreview", &Fields::iconPreview),
        boolKey("caseSensitiveNameSorting", &Fields::caseSensitiveNameSorting),
        signedNumberKey("fileSizeCalculationFormat", &Fields::fileSizeCalculationFormat),
        signedNumberKey("permsFormat", &Fields::permissionFormat),
        unsignedNumberKey("defEnc", &Fields::newFileEncoding),
        unsignedNumberKey("othEnc", &Fields::cannotGuessEncoding),
        signedNumberKey("extOption", &Fields::extEditorOption),
        extEditorsKey("extEditors"),
        textKey("extPath", &Fields::extEditorPath),
        signedNumberKey("extViewOption", &Fields::extViewOption),
        textKey("extViewPath", &Fields::extViewPath),
        fontSizeKey("fontSize", "fontName", &Fields::fontSize, &Fields::fontName),
        fontFamilyKey("fontName", &Fields::fontName),
        textKey("dateFormat", &Fields::dateFormat),
        fontSizeKey("editorFontSize", "editorFontName", &Fields::editorFontSize, &Fields::editorFontName),
        fontFamilyKey("editorFontName", &Fields::editorFontName),
        sideKey("left", &Fields::left),
        sideKey("right", &Fields::right),
        boolKey("sideBar", &Fields::sideBarVisible),
        boolKey("statusBar", &Fields::statusBarVisible),
        boolKey("commandLine", &Fields::commandLineVisible),
        boolKey("actionBar", &Fields::actionBarVisible),
        int32Key("dualMode2", &Fields::dualMode),
        int64Key("maxSimultaneousTransfers", &Fields::maxSimultaneousTransfers),
        boolKey("startPausedFileOperations", &Fields::startPausedFileOperations),
        boolKey("queueFileOperations", &Fields::queueFileOperations),
        int64Key("tableHighlight", &Fields::tableHighlight),
        // Stored: settings files hold "dividerThicknes" with this spelling.
        int64Key("dividerThicknes", &Fields::dividerThickness),
        int64Key("sizeDisplayFormat", &Fields::sizeDisplayFormat),
        boolOrFalseKey("textWrap", &Fields::textWrap),
        boolOrFalseKey("lineNoView", &Fields::lineNoView),
        storeKey("dictionary"),
        // Stored: settings files hold the grants' start folder under "sandboxCtx".
        textOrAbsentKey("sandboxCtx", &Fields::grantContext),
        numberOrAbsentKey("sideBarIconsSize", &Fields::sidebarIconsSize),
        shortcutsKey("otherShortcuts"),
        boolKey("treatPckgAsFld", &Fields::treatPackagesAsFolders),
        boolKey("quickSearchBeginning", &Fields::quickSearchBeginning),
        boolKey("quickSearchEnding", &Fields::quickSearchEnding),
        int64Key("quickSearchOption", &Fields::quickSearchOption),
        // In MiB: editing a larger file asks before loading it whole.
        int64Key("largeFileEditSize", &Fields::largeFileEditSize),
    };
    // The list has static storage, so the reference stays valid after the return, and being const
    // it lets callers loop without detaching a copy.
    return table;
}
