/*
 * Holds the regular expressions by which shell command lines and Python code are judged, and
 * compiles them once, on first use. The rows come in two shapes: tables meant to be walked row by
 * row, and single patterns looked up by ShellRx. compiled() turns both into ShellRule objects in
 * one static store and joins the platform's credential places onto two of the tables. Apart from
 * pipInstallAsWritten(), which builds its text anew on each call, the ShellPatterns methods hand
 * out references or pointers into that store. It doesn't change after it is built, so they stay
 * valid while the program runs.
 */
#include "services/shell/shell_patterns.h"

#include "platform/os/credential_places.h"

#include <QHash>
#include <vector>

namespace qh {

using platform::text::EcmaRegex;
using namespace Qt::StringLiterals;

namespace {

// For rows in which letter case carries meaning, such as the Python names Popen and Path.home.
constexpr EcmaRegex::Flags kCase = EcmaRegex::NoFlags;
// For commands that answer to any spelling: PowerShell takes Remove-Item and remove-item as the
// same command.
constexpr EcmaRegex::Flags kNoCase = EcmaRegex::IgnoreCase;
// Lets a dot match a line break too, so the (.*) of pyPathCtor can take arguments that are spread
// over several lines.
constexpr EcmaRegex::Flags kDotAll = EcmaRegex::DotAll;
// Lets ^ and $ match at each line. pyAssignment needs this to find "b = 2" when it stands on the
// line after "a = 1"; without it, only an assignment at the start of the text could match.
constexpr EcmaRegex::Flags kLines = EcmaRegex::Multiline;

// One table row before it is compiled. Many patterns bridge the gap between a program and its
// argument with [^|]*, which keeps a match inside one pipeline stage: "diskutil eraseDisk" is
// found, but "diskutil list | grep eraseDisk" is not. Rows with [^|;&\n]* stop at the end of the
// single command, so a --global after a semicolon doesn't count for the git config before it. Keep
// such a class when adding a row, as a plain .* would join unrelated commands. Both texts must end
// in a null character, because rowsOf() reads them with fromUtf16().
struct RuleText {
    const char16_t *pattern;
    EcmaRegex::Flags flags;
    // Rows that give no wording of their own leave this out, and rowsOf() passes the default on.
    const char16_t *reason = u"";
};

// One single pattern before it is compiled. Unlike a RuleText it is found by its id and not by its
// place in a list, so the rows in namedRules() may stand in any order.
struct NamedRule {
    // Becomes the index into Compiled::named, so two rows with the same id would overwrite one
    // another.
    ShellRx id;
    const char16_t *name;
    // A view that owns no text: the characters must live until compiled() has copied them with
    // toString(). Literals do, and so do the static strings in namedRules().
    QStringView pattern;
    EcmaRegex::Flags flags;
};

// Commands that are never run.
const RuleText kForbiddenCommands[] = {
    {uR"re(\bformat(?!-)\s+[a-z]:)re", kNoCase, u"formatting a drive"},
    {uR"re(\b(mkfs(\.\w+)?|diskpart|fdisk|parted)\b)re", kNoCase, u"formatting or repartitioning a disk"},
    {uR"re(\bdd\b[^|]*\bof=/dev/(sd|nvme|hd|disk))re", kNoCase, u"writing raw data over a disk device"},
    {uR"re(\bcipher\b\s+/w)re", kNoCase, u"wiping free space"},
    {uR"re(\bshred\b[^|]*/dev/)re", kNoCase, u"shredding a disk device"},
    {uR"re(\bdiskutil\b[^|]*\b(eraseDisk|eraseVolume|reformat|zeroDisk|randomDisk|secureErase|partitionDisk)\b)re",
     kNoCase, u"erasing or repartitioning a disk"},
    {uR"re(\bdiskutil\b[^|]*\bapfs\b[^|]*\b(deleteContainer|deleteVolume|eraseVolume)\b)re", kNoCase,
     u"deleting an APFS container or volume"},
    {uR"re(\brm\b[^|]*\s-{1,2}[a-zA-Z-]*\s*/\s*(\*)?\s*$)re", kCase, u"deleting the root of the filesystem"},
    {uR"re(\brm\b[^|]*\s(/|/\*|~|\$HOME)\s*$)re", kCase, u"deleting an entire home or root directory"},
    {uR"re(\b(rd|rmdir|del|Remove-Item)\b[^|]*[a-z]:[\\/](windows|system32)\b)re", kNoCase, u"deleting Windows itself"},
    {uR"re(\brm\b[^|]*\s/(System|Applications)(/|\s|$))re", kCase, u"deleting the macOS system or every application"},
    {uR"re(\brm\b[^|]*\s/(usr|bin|sbin|etc|var)(/\*)?\s*$)re", kCase, u"deleting a system directory"},
    {uR"re(\b(bcdedit|bootrec|bootsect|grub-install)\b)re", kNoCase, u"changing how the computer boots"},
    {uR"re(\bbless\b[^|]*--(setBoot|device)\b)re", kNoCase, u"changing which volume the Mac boots"},
    {uR"re(\bnvram\b[^|]*\bboot-args\b)re", kNoCase, u"changing the Mac boot arguments"},
    {uR"re(\befibootmgr\b[^|]*\s-B\b)re", kNoCase, u"deleting a boot entry"},
    {uR"re(\brm\b[^|]*\s/boot(/|\s|$))re", kCase, u"deleting the boot partition"},
    {uR"re(\b(vssadmin|wbadmin)\b[^|]*\bdelete\b)re", kNoCase, u"deleting the system backups"},
    {uR"re(\b(Disable-ComputerRestore|srdelete)\b)re", kNoCase, u"turning off system restore"},
    {uR"re(\btmutil\b\s+(disable|destinationinfo\s+-d))re", kNoCase, u"disabling Time Machine backups"},
    {uR"re(\b(Set-MpPreference|Add-MpPreference)\b)re", kNoCase, u"changing Defender settings"},
    {uR"re(\bMpCmdRun\b[^|]*-RemoveDefinitions)re", kNoCase, u"removing Defender definitions"},
    {uR"re(\bnetsh\b[^|]*\badvfirewall\b[^|]*\bstate\s+off\b)re", kNoCase, u"turning off the firewall"},
    {uR"re(\bsetenforce\b\s+0\b|\bspctl\b[^|]*--(master|global)-disable)re", kNoCase,
     u"disabling the system security policy"},
    {uR"re(\bcsrutil\b\s+(disable|clear|authenticated-root\s+disable)\b)re", kNoCase,
     u"disabling macOS System Integrity Protection"},
    {uR"re(\btccutil\b\s+reset\s+All\b)re", kNoCase, u"erasing every macOS privacy decision"},
    {uR"re(\btakeown\b[^|]*\s[a-z]:\\?\s*/r\b)re", kNoCase, u"taking ownership of an entire drive"},
    {uR"re(\bicacls\b[^|]*\s[a-z]:\\?\s*/reset\b)re", kNoCase, u"resetting permissions on an entire drive"},
    {uR"re(\bchmod\b\s+-R\s+0*[0-7]{3}\s+/\s*$)re", kCase, u"removing permissions across the filesystem"},
    {uR"re(\bchown\b\s+-R\s+\S+\s+/\s*$)re", kCase, u"reassigning ownership of the filesystem"},
    {uR"re(\breg\b\s+delete\s+HK(LM|CU|EY_LOCAL_MACHINE|EY_CURRENT_USER)\b)re", kNoCase,
     u"deleting from a registry root"},
    {uR"re(\bsc\b\s+delete\s+(winmgmt|rpcss|dcomlaunch|lsass|eventlog|schedule)\b)re", kNoCase,
     u"deleting a service Windows needs to run"},
    {uR"re(\bmanage-bde\b[^|]*\s-(on|forcerecovery)\b)re", kNoCase, u"encrypting the system drive"},
    {uR"re(:\(\)\s*\{.*\|.*&.*\}\s*;?\s*:)re", kCase, u"a fork bomb"},
};

// Commands that act on the system as a whole.
const RuleText kSystemRules[] = {
    {uR"re(git\s+(push\s+.*--force|push\s+-f|reset\s+--hard|clean\s+-[a-z]*f))re", kNoCase,
     u"it is a git operation that discards work"},
    {uR"re(\bsudo\b|\brunas\b|-Verb\s+RunAs|Start-Process.*-Verb)re", kNoCase, u"it runs with administrator rights"},
    {uR"re(\b(taskkill|kill|pkill|killall|Stop-Process)\b)re", kNoCase, u"it stops other programs"},
    {uR"re(\b(shutdown|reboot|Restart-Computer|Stop-Computer)\b)re", kNoCase, u"it shuts down or restarts the computer"},
    {uR"re(\b(net\s+user|useradd|Add-LocalUser)\b)re", kNoCase, u"it changes user accounts"},
    {uR"re(\bdscl\b[^|]*\s-(create|delete|append|merge|change)\b)re", kNoCase, u"it changes user accounts"},
    {uR"re(\bsysadminctl\b)re", kNoCase, u"it changes user accounts"},
    {uR"re(\bschtasks\b|Register-ScheduledTask|\bcrontab\b)re", kNoCase, u"it schedules something to run later"},
    {uR"re(\blaunchctl\b\s+(load|bootstrap|enable|submit)\b)re", kNoCase, u"it schedules something to run later"},
    {uR"re(\blaunchctl\b\s+(unload|bootout|disable|remove)\b)re", kNoCase, u"it stops a background service"},
    {uR"re(\bosascript\b[^|]*with\s+administrator\s+privileges)re", kNoCase, u"it runs with administrator rights"},
    {uR"re(\b(curl|wget|iwr|Invoke-WebRequest)\b[^|]*\|\s*(sudo\s+)?(ba|z)?sh\b)re", kNoCase,
     u"it runs a script downloaded from the internet"},
    {uR"re(\b(iwr|Invoke-WebRequest|curl)\b[^|]*\|\s*(iex|Invoke-Expression)\b)re", kNoCase,
     u"it runs a script downloaded from the internet"},
    {uR"re(Start Menu[\\/]Programs[\\/]Startup|shell:startup)re", kNoCase,
     u"it puts something in the Startup folder, which runs at every sign-in"},
    {uR"re(CurrentVersion[\\/]Run(Once)?\b)re", kNoCase, u"it changes what starts with Windows"},
    {uR"re(\$PROFILE\b|PowerShell_profile\.ps1|(?<![\w.])\.(bashrc|zshrc|bash_profile|zprofile|zshenv|profile)\b)re",
     kNoCase, u"it changes a shell profile, which runs in every new terminal"},
    {uR"re(\.git[\\/]hooks[\\/])re", kNoCase, u"it changes a git hook, which runs on its own later"},
    // Settings that apply everywhere or make a program run another one.
    {uR"re(\bgit\b(?:\s+-[Cc]\s+\S+)*\s+config\b(?=[^|;&\n]*\s(?:--global|--system|--file|-f)\b)(?![^|;&\n]*\s(?:--get|--get-all|--get-regexp|--list|-l|--show-origin|--show-scope)\b))re",
     kNoCase, u"it changes git's settings for all folders, which decide what git runs"},
    {uR"re(\bgit\b(?:\s+-[Cc]\s+\S+)*\s+config\b[^|;&\n]*\s(?:core\.(?:hookspath|pager|editor|sshcommand|fsmonitor|askpass|gitproxy)|alias\.|\S+\.(?:command|helper|program|textconv|driver|cmd)\b))re",
     kNoCase, u"it changes a git setting that makes git run a program"},
    {uR"re(\b(?:npm|pnpm|yarn)\s+(?:config\s+(?:set|delete|edit)|set)\b|\bpip[\d.]*\s+config\s+(?:set|unset|edit)\b)re", kNoCase,
     u"it changes a program's settings, which apply in all folders"},
    {uR"re(\bdefaults\s+(?:write|delete|import)\b|\bgsettings\s+(?:set|reset)\b|\bdconf\s+(?:write|reset|load)\b|\bxdg-(?:settings\s+set|mime\s+default)\b|\bupdate-alternatives\b)re",
     kNoCase, u"it changes a setting of this computer or of all programs that read it"},
    {uR"re(\bsystemctl\b[^|;&\n]*\s(?:enable|disable|mask|unmask|edit|link|set-default|set-environment|preset)\b)re", kNoCase,
     u"it changes which services start on their own"},
};

// Protected locations; the matched text is quoted in the refusal.
const RuleText kForbiddenPaths[] = {
    {uR"re([a-z]:[\\/]windows[\\/])re", kNoCase},
    {uR"re([a-z]:[\\/]program files)re", kNoCase},
    {uR"re(/etc/(passwd|shadow|sudoers))re", kCase},
    {uR"re(/system/|/usr/bin/|/bin/|/system/library/|/library/extensions/)re", kNoCase},
    {uR"re(\.ssh[\\/])re", kNoCase},
    {uR"re(\.aws[\\/])re", kNoCase},
    {uR"re(\.gnupg[\\/])re", kNoCase},
    {uR"re(/library/keychains/)re", kNoCase},
    {uR"re(\blogin\.keychain(-db)?\b)re", kNoCase},
    {uR"re((id_rsa|id_ed25519|\.pem|\.p12|\.keystore)\b)re", kNoCase},
    {uR"re(desktop_bridge\.json)re", kNoCase},
    // The app's own sign-in secrets: the signing key, the keychain fallback, the sign-in stores.
    {uR"re(auth-signing\.key|\bsign_in\.sqlite|keychain[\\/]secrets\.json|cloud[\\/]auth\.sqlite)re", kNoCase},
};

// Files that usually hold a password or key.
const RuleText kSensitiveReads[] = {
    {uR"re((?<![\w.])\.env(?!\.(example|sample|template|dist|schema))(\.[\w-]+)?(?![\w]))re", kNoCase},
    {uR"re(\b(credentials|client_secret|service[-_]?account|serviceaccountkey)[\w-]*\.json\b)re", kNoCase},
    {uR"re((?<![\w.])\.(npmrc|pypirc|netrc|git-credentials)\b)re", kNoCase},
    {uR"re((?<![\w.])_netrc\b)re", kNoCase},
    {uR"re(\.docker[\\/]config\.json)re", kNoCase},
    {uR"re(\.kube[\\/]config\b)re", kNoCase},
    {uR"re(\.config[\\/](gh|gcloud)[\\/])re", kNoCase},
    {uR"re(\b(Login Data|Local State|key4\.db|logins\.json|cookies\.sqlite)\b)re", kNoCase},
    {uR"re((\.(bash|zsh|sh)_history|ConsoleHost_history\.txt)\b)re", kNoCase},
    {uR"re(\b(secrets?|tokens?)\.(json|ya?ml|txt|env)\b)re", kNoCase},
};

// Commands and library calls that send data off the computer.
const RuleText kEgress[] = {
    {uR"re(\bcurl\b[^|]*(\s-(d|F|T)\b|\s--(data|form|upload-file)\b))re", kNoCase},
    {uR"re(\b(Invoke-RestMethod|irm|Invoke-WebRequest|iwr)\b[^|]*\s-(Body|InFile)\b)re", kNoCase},
    {uR"re(\bwget\b[^|]*--post-(data|file)\b)re", kNoCase},
    {uR"re(\b(scp|rsync)\b[^|]*\s\S+@\S+:)re", kNoCase},
    {uR"re(\b(nc|ncat|netcat)\b\s)re", kNoCase},
    {uR"re(\b(sftp|ftp)\b\s+\S)re", kNoCase},
    {uR"re(\b(requests|httpx)\.(post|put|patch)\b)re", kNoCase},
    {uR"re(\burllib\.request\.urlopen\b)re", kNoCase},
    {uR"re(\b(smtplib|ftplib|paramiko|boto3)\b)re", kNoCase},
    {uR"re(\bsocket\.socket\b)re", kNoCase},
};

// Machine-wide package installs.
const RuleText kMachineInstall[] = {
    {uR"re(\b(?:npm|pnpm)(?:\.cmd)?\s+(?:i|install|add)\b[^|;&\n]*\s(?:-g|--global)\b)re", kNoCase},
    {uR"re(\b(?:npm|pnpm)(?:\.cmd)?\s+(?:-g|--global)\s+(?:i|install|add)\b)re", kNoCase},
    {uR"re(\byarn(?:\.cmd)?\s+global\s+add\b)re", kNoCase},
    {uR"re(\b(?:winget|choco|chocolatey|scoop|brew|pipx)(?:\.exe|\.cmd)?\s+install\b)re", kNoCase},
    {uR"re(\bapt(?:-get)?\s+(?:-\w+\s+)*install\b)re", kNoCase},
    {uR"re(\bmsiexec\b|[^\s"'|;&()]+\.msi\b)re", kNoCase},
};

// One program invocation however it is written: bare, quoted, with a folder in front, after a
// "&" call operator. NAME is the program; the folder goes to dq, sq or bare.
QString programPattern(const QString &name, const QString &tail, const QString &notAfter = {}) {
    // NAME stands in three places, one for each way of quoting, and at most one of the folder
    // groups is set. For ".venv/Scripts/pip install x" the group bare holds ".venv/Scripts/"; for
    // a plain "pip install x" all three stay unset. The quoted forms allow spaces in the folder,
    // the bare one does not. The separator in front is part of the match, so a hit inside a line
    // begins one character or more before the program.
    QString body = uR"re([\s;|&(])(?:&\s*)?(?:"(?<dq>[^"]*[\\/])?NAME"|'(?<sq>[^']*[\\/])?NAME'|(?<bare>[^\s"'|;&()]*[\\/])?NAME))re"_s;
    // The name goes in as regular expression text, unescaped. An alternation in it needs its own
    // group, as in (?:python[\d.]*|py), or its "|" would split the quoted forms around it. The
    // tail is added afterwards and isn't searched for NAME.
    body.replace(u"NAME"_s, name);
    // The group opened here is closed by the first ")" of body, right after the separator class,
    // so neither piece is a valid pattern alone. notAfter sits before the separator and doesn't
    // apply to the ^ branch, where nothing stands in front of the program. A program on a later
    // line is still found without Multiline, because \s takes the line break as its separator.
    return u"(?:^|"_s + notAfter + body + tail;
}

// Takes pip, pip3, pip3.12 and pip.exe. A "pipx install" doesn't match, because the tail wants
// white space right after the name.
const QString kPipName = uR"re(pip3?(?:\.\d+)?(?:\.exe)?)re"_s;
// Ties the match to installing, so "pip list" and "pip show" pass by.
const QString kPipTail = uR"re(\s+install\b)re"_s;
// ECMAScript look-behinds of any length; checked in code at the separator (InstallRules).
const QString kPipNotAfter = uR"re((?<!-m\s*)(?<!\buv(?:\.exe)?["']?\s*))re"_s;

// Lists every single pattern with its id. A new ShellRx value needs a row here: compiled() sizes
// its vector by the number of rows and uses the id as the index, so the ids have to run from 0
// without gaps. The order of the rows is free.
std::vector<NamedRule> namedRules() {
    // Leaves notAfter empty, so the compiled pip rule also hits the "pip install" inside "python
    // -m pip install x" and "uv pip install x". The rules pipAfterDashM and pipAfterUv end in $
    // and so fit the text in front of such a hit: there it ends in "-m" or "uv".
    const auto program = [](const QString &name, const QString &tail) { return programPattern(name, tail); };
    // Static because the returned rows hold only views. A local string would be destroyed on
    // return, and compiled() would then copy from freed memory. The same goes for the two strings
    // below.
    static const QString pip = program(kPipName, kPipTail);
    // Switches of one word may stand before -m: in "py -3.12 -m pip install x" the repeated group
    // takes "-3.12 " and the rest of the tail follows.
    static const QString pythonMPip = program(uR"re((?:python[\d.]*|py)(?:\.exe)?)re"_s,
                                              uR"re(\s+(?:-[\w.]+\s+)*-m\s+pip\s+install\b)re"_s);
    // For "uv pip install x" the match begins at uv, while pipInstall finds the same command from
    // the space before pip.
    static const QString uvPip = program(uR"re(uv(?:\.exe)?)re"_s, uR"re(\s+pip\s+install\b)re"_s);
    // Where an operand may be written "x", 'x' or bare, each form has its own capture group and
    // only one of them is set. For cdThen, cd "C:\my app" && dir puts C:\my app in group 1 and dir
    // in group 4, with groups 2 and 3 unset. The Python rows follow one level of parentheses in an
    // argument: os.makedirs(os.path.join(a, "b")) captures os.path.join(a, "b"). driveKey,
    // absoluteKey and tempSegment expect lower case and forward slashes: c:/temp matches the last
    // two, C:\Temp none. Adding a group in front of others shifts their numbers.
    return {
        {ShellRx::deleteVerbs, u"deleteVerbs",
         uR"re(\brm\b|\brmdir\b|\bdel\b|\berase\b|Remove-Item|\bshutil\.rmtree\b|\bos\.remove\b|\bos\.unlink\b|\bPath\([^)]*\)\.unlink)re",
         kNoCase},
        {ShellRx::moveVerbs, u"moveVerbs", uR"re(\bmv\b|\bmove\b|Move-Item)re", kNoCase},
        {ShellRx::copyVerbs, u"copyVerbs", uR"re((^|[;|&(\n]\s*)(Copy-Item|cp|copy|xcopy|robocopy)\b)re", kNoCase},
        {ShellRx::download, u"download", uR"re(\b(Invoke-WebRequest|iwr|curl|wget|Start-BitsTransfer)\b|DownloadFile\()re",
         kNoCase},
        {ShellRx::startsProgramFile, u"startsProgramFile",
         uR"re((?:^|[;|&(\n]\s*)(?:&\s*|Start-Process\s+(?:-FilePath\s+)?)?["']?([^\s"'|;&()]+\.(?:exe|msi|bat|cmd|ps1|sh|run|appimage|pkg))\b)re",
         kNoCase},
        {ShellRx::cdOnly, u"cdOnly",
         uR"re(^\s*(?:cd|chdir|pushd|sl|set-location)\s+(?:-(?:literal)?path\s+)?(?:"[^"]+"|'[^']+'|[^\s;&|"'<>]+)\s*;?\s*$)re",
         kNoCase},
        {ShellRx::cdThen, u"cdThen",
         uR"re(^\s*(?:cd|chdir|pushd|sl|set-location)\s+(?:-(?:literal)?path\s+)?(?:"([^"]+)"|'([^']+)'|([^\s;&|"']+))\s*(?:;|&&|\r?\n)\s*(\S[\s\S]*)$)re",
         kNoCase},
        {ShellRx::pythonScript, u"pythonScript",
         uR"re((?:^|[;|&(\n])\s*(?:&\s*)?(?:"[^"]*[\\/]|'[^']*[\\/]|[^\s"'|;&()]*[\\/])?(?:python[\d.]*|py)(?:\.exe)?["']?\s+(?:-[uBOEsSI]+\s+)*(?:"(?<qs>[^"]+\.py)"|'(?<ss>[^']+\.py)'|(?<bs>[^\s"']+\.py))(?=$|[\s;|&)]))re",
         kNoCase},
        {ShellRx::backslashRuns, u"backslashRuns", uR"re(\\{2,})re", kCase},
        {ShellRx::folderChars, u"folderChars", uR"re([$%`*?<>|])re", kCase},
        {ShellRx::programExtension, u"programExtension", uR"re(\.(exe|dll|so|dylib|bat|cmd|ps1)$)re", kNoCase},

        {ShellRx::startCall, u"startCall",
         uR"re(\b(?:subprocess\.(?:run|call|check_call|check_output|Popen)|os\.system|os\.popen|pty\.spawn)\s*\(\s*)re",
         kCase},
        {ShellRx::listLiteral, u"listLiteral", uR"re(^\[([^\[\]]*)\])re", kCase},
        {ShellRx::stringLiteral, u"stringLiteral", uR"re(^[rRuU]?(["'])((?:(?!\1).)*)\1\s*[,)])re", kCase},
        {ShellRx::listElement, u"listElement", uR"re(^[rRuU]?(["'])(.*)\1$)re", kCase},

        {ShellRx::homeEnvRef, u"homeEnvRef", uR"re(\$\{?env:USERPROFILE\}?)re", kNoCase | EcmaRegex::Global},
        {ShellRx::homePercentRef, u"homePercentRef", uR"re(%USERPROFILE%)re", kNoCase | EcmaRegex::Global},
        {ShellRx::homeVarRef, u"homeVarRef", uR"re(\$\{?HOME\}?(?![\w]))re", kCase | EcmaRegex::Global},
        {ShellRx::homeTilde, u"homeTilde", uR"re((^|[\s"'=(])~(?=[\\/]|[\s"')]|$))re", kCase | EcmaRegex::Global},
        {ShellRx::url, u"url", uR"re([a-z][a-z0-9+.-]*://\S+)re", kNoCase | EcmaRegex::Global},
        {ShellRx::absolutePath, u"absolutePath",
         uR"re("((?:[A-Za-z]:[\\/]|/(?:home|Users)/)[^"]*)"|'((?:[A-Za-z]:[\\/]|/(?:home|Users)/)[^']*)'|(?<![A-Za-z0-9"'])((?:[A-Za-z]:[\\/]|/(?:home|Users)/)[^\s"'`;|<>,)]*))re",
         kCase},
        {ShellRx::trailingPathJunk, u"trailingPathJunk", uR"re(["'`),;]+$)re", kCase},
        {ShellRx::allInFolder, u"allInFolder", uR"re(/\*(\.\*)?$)re", kCase},
        {ShellRx::driveKey, u"driveKey", uR"re(^[a-z]:$)re", kCase},
        {ShellRx::deleteEverything, u"deleteEverything",
         uR"re(\b(?:Remove-Item|rm|del|erase|rd|rmdir)\b[^;|\n]*?\s(?:\*|\.[\\/]\*|\.)(?:\s|$))re", kNoCase},
        {ShellRx::deleteOrMoveOperands, u"deleteOrMoveOperands",
         uR"re(\b(?:Remove-Item|rm|del|erase|rd|rmdir|Move-Item|mv|move)\b([^;|\n]*))re", kNoCase},
        {ShellRx::operandSeparators, u"operandSeparators", uR"re([\s,]+)re", kCase},
        {ShellRx::promptSwitch, u"promptSwitch", uR"re(^/[a-zA-Z]$)re", kCase},
        {ShellRx::redirect, u"redirect", uR"re((?<![0-9*&])>>?\s*(["']?)([^\s"';|&<>]+)\1)re", kCase},
        {ShellRx::writeVerb, u"writeVerb",
         uR"re((?<![\w\-\\/.:])(set-content|add-content|out-file|tee-object|export-csv|export-clixml|new-item|copy-item|ni|sc|ac|tee|touch|cpi|cp|copy)(?![\w\-\\/.:])([^;|\n{}()]*))re",
         kNoCase},
        {ShellRx::writeToken, u"writeToken", uR"re("([^"]*)"|'([^']*)'|(\S+))re", kCase},
        {ShellRx::makesDirectory, u"makesDirectory", uR"re(-(itemtype|type)\s+directory)re", kNoCase},
        {ShellRx::tempSegment, u"tempSegment", uR"re((^|/)(temp|tmp)(/|$))re", kCase},

        {ShellRx::bareWord, u"bareWord", uR"re(^([A-Za-z_][\w.-]*|[?%])(?=$|\s)(.*)$)re", kDotAll},
        {ShellRx::pureStatic, u"pureStatic",
         uR"re(\[(?:system\.)?(?:math\]::\w+|string\]::(?:format|join|concat|isnullorempty|isnullorwhitespace)|datetime\]::(?:now|utcnow|today|parse|parseexact)|(?:int|int32|int64|long|double|decimal|single)\]::(?:parse|maxvalue|minvalue)|convert\]::to\w+|timespan\]::from\w+))re",
         kNoCase},
        {ShellRx::textReplace, u"textReplace",
         uR"re((\.(?:fullname|name|basename|extension|directoryname|line|path|filename)\s*)\.\s*replace\s*\()re", kNoCase},
        {ShellRx::quoteEscape, u"quoteEscape", uR"re(\\["'])re", kCase},
        {ShellRx::nullRedirect, u"nullRedirect", uR"re([0-9*]?>\s*\$null\b)re", kNoCase},
        {ShellRx::streamMerge, u"streamMerge", uR"re([0-9*]>&1)re", kCase},
        {ShellRx::devNullRedirect, u"devNullRedirect", uR"re([0-9]?>\s*/dev/null(?![\w/]))re", kCase},
        {ShellRx::methodCall, u"methodCall", uR"re(\.\s*([A-Za-z_]\w*)\s*\()re", kCase},
        {ShellRx::pieceSeparators, u"pieceSeparators", uR"re([;\n\r|{}()])re", kCase},
        {ShellRx::perItemBlocks, u"perItemBlocks", uR"re(-(process|begin|end)\b)re", kNoCase},

        {ShellRx::pipInstall, u"pipInstall", pip, kNoCase},
        {ShellRx::pythonMPipInstall, u"pythonMPipInstall", pythonMPip, kNoCase},
        {ShellRx::uvPipInstall, u"uvPipInstall", uvPip, kNoCase},
        {ShellRx::pipAfterDashM, u"pipAfterDashM", uR"re(-m\s*$)re", kNoCase},
        {ShellRx::pipAfterUv, u"pipAfterUv", uR"re(\buv(?:\.exe)?["']?\s*$)re", kNoCase},
        {ShellRx::installTarget, u"installTarget",
         uR"re(\s(?:--target|-t|--prefix|--python|-p)(?:=|\s+)(?:"([^"]+)"|'([^']+)'|([^\s"']+)))re", kCase},
        {ShellRx::activation, u"activation",
         uR"re((?:"([^"]*[\\/])activate(?:\.ps1|\.bat)?"|'([^']*[\\/])activate(?:\.ps1|\.bat)?'|([^\s"'|;&()]*[\\/])activate(?:\.ps1|\.bat)?))re",
         kNoCase},
        {ShellRx::installArgsEnd, u"installArgsEnd", uR"re([;|&\n])re", kCase},
        {ShellRx::userOption, u"userOption", uR"re(\s--user\b)re", kCase},
        {ShellRx::systemOption, u"systemOption", uR"re(\s--(system|break-system-packages)\b)re", kCase},
        {ShellRx::absoluteKey, u"absoluteKey", uR"re(^([a-z]:|/))re", kCase},
        {ShellRx::ownPipInstall, u"ownPipInstall", uR"re(^python\s+-m\s+pip\s+install\b)re", kCase},

        {ShellRx::pyAssignment, u"pyAssignment", uR"re(^[ \t]*([A-Za-z_]\w*)\s*=\s*(.+?)\s*$)re", kLines},
        {ShellRx::pyString, u"pyString", uR"re(^[rRuU]?(["'])((?:(?!\1).)*)\1$)re", kCase},
        {ShellRx::pyPathCtor, u"pyPathCtor", uR"re(^(?:pathlib\.)?(?:Path|PurePath|WindowsPath|PosixPath)\s*\((.*)\)$)re",
         kDotAll},
        {ShellRx::pyPathJoin, u"pyPathJoin", uR"re(^os\.path\.join\s*\((.*)\)$)re", kDotAll},
        {ShellRx::pyDirname, u"pyDirname", uR"re(^os\.path\.dirname\s*\((.*)\)$)re", kDotAll},
        {ShellRx::pyHome, u"pyHome", uR"re(^(?:pathlib\.)?Path\.home\s*\(\s*\)$)re", kCase},
        {ShellRx::pyExpandUser, u"pyExpandUser", uR"re(^os\.path\.expanduser\s*\(\s*[rR]?(["'])~([^"']*)\1\s*\)$)re", kCase},
        {ShellRx::leadingSlashes, u"leadingSlashes", uR"re(^[\\/]+)re", kCase},
        {ShellRx::pyCwd, u"pyCwd", uR"re(^(?:os\.getcwd|(?:pathlib\.)?Path\.cwd)\s*\(\s*\)$)re", kCase},
        {ShellRx::pyFString, u"pyFString", uR"re(^(?:[fF][rR]?|[rR][fF])(["'])((?:(?!\1).)*)\1$)re", kCase},
        {ShellRx::pyFField, u"pyFField", uR"re(\{([^{}]*)\})re", kCase | EcmaRegex::Global},
        {ShellRx::pyParent, u"pyParent", uR"re(^(.*)\.parent$)re", kDotAll},
        {ShellRx::pyWithName, u"pyWithName", uR"re(^(.*)\.with_name\s*\(\s*(.+)\s*\)$)re", kDotAll},
        {ShellRx::pyWithSuffix, u"pyWithSuffix", uR"re(^(.*)\.with_suffix\s*\(\s*(.+)\s*\)$)re", kDotAll},
        {ShellRx::pyModeWrites, u"pyModeWrites", uR"re([wax+])re", kCase},
        {ShellRx::pyOpenLiteral, u"pyOpenLiteral",
         uR"re(\bopen\s*\(\s*((?:[^,()]|\([^()]*\))+?)\s*,\s*(?:mode\s*=\s*)?["']([^"']*)["'])re", kCase},
        {ShellRx::pyOpenVariableMode, u"pyOpenVariableMode",
         uR"re(\bopen\s*\([^,()]+,\s*(?:mode\s*=\s*[A-Za-z_]|[A-Za-z_]\w*\s*[,)]))re", kCase},
        {ShellRx::pyPathlibOpen, u"pyPathlibOpen",
         uR"re(((?:[A-Za-z_][\w.]*|\([^()]*\))(?:\s*/\s*["'][^"']*["'])*)\.open\s*\(\s*["']([^"']*)["'])re", kCase},
        {ShellRx::pyPathlibWrite, u"pyPathlibWrite",
         uR"re(((?:[A-Za-z_][\w.]*|\([^()]*\))(?:\s*/\s*["'][^"']*["'])*)\.(?:write_text|write_bytes|touch)\s*\()re", kCase},
        {ShellRx::pyDataSave, u"pyDataSave",
         uR"re(\.(?:to_(?:csv|json|excel|parquet|html|pickle|feather)|savefig|save)\s*\(\s*((?:[^,()]|\([^()]*\))+))re", kCase},
        {ShellRx::pyImwrite, u"pyImwrite", uR"re(\bimwrite\s*\(\s*((?:[^,()]|\([^()]*\))+))re", kCase},
        {ShellRx::pyCopy, u"pyCopy",
         uR"re(\bshutil\.copy\w*\s*\(\s*(?:[^,()]|\([^()]*\))+,\s*((?:[^,()]|\([^()]*\))+))re", kCase},
        {ShellRx::pyMakedirs, u"pyMakedirs", uR"re(\bos\.(?:makedirs|mkdir)\s*\(\s*((?:[^,()]|\([^()]*\))+))re", kCase},
        {ShellRx::pyPathlibMkdir, u"pyPathlibMkdir",
         uR"re(((?:[A-Za-z_][\w.]*|\([^()]*\))(?:\s*/\s*["'][^"']*["'])*)\.mkdir\s*\()re", kCase},
        {ShellRx::pyRemoveCall, u"pyRemoveCall",
         uR"re(\b(?:os\.(?:remove|unlink|rmdir|removedirs)|shutil\.rmtree)\s*\(\s*((?:[^,()]|\([^()]*\))+))re", kCase},
        {ShellRx::pyRemoveMethod, u"pyRemoveMethod",
         uR"re(((?:[A-Za-z_][\w.]*|\([^()]*\))(?:\s*/\s*["'][^"']*["'])*)\.(?:unlink|rmdir)\s*\()re", kCase},

        {ShellRx::pyAdjacentLiterals, u"pyAdjacentLiterals", uR"re((["'])\s+[rRbBuUfF]{0,2}\1)re", kCase},
        {ShellRx::pyConsoleWrite, u"pyConsoleWrite", uR"re(\bsys\.(stdout|stderr)\.write\w*\s*\()re", kCase},
        {ShellRx::pyRemoves, u"pyRemoves",
         uR"re(\bshutil\.rmtree\b|\bos\.(remove|unlink|rmdir|removedirs)\b|\.unlink\s*\(|\.rmdir\s*\()re", kCase},
        {ShellRx::pyMoves, u"pyMoves", uR"re(\bshutil\.move\b|\bos\.(rename|renames|replace)\b|\.rename\s*\()re", kCase},
        {ShellRx::pyStartsProgram, u"pyStartsProgram", uR"re(\bos\.system\b|\bos\.popen\b|\bsubprocess\b|\bpty\.spawn\b)re",
         kCase},
        {ShellRx::pyBuildsCode, u"pyBuildsCode", uR"re(\beval\s*\(|\bexec\s*\(|\b__import__\s*\()re", kCase},
        {ShellRx::pyCallsOs, u"pyCallsOs", uR"re(\bctypes\b|\bwinreg\b|\bwin32api\b)re", kCase},
        {ShellRx::pyWrites, u"pyWrites",
         uR"re(\bopen\s*\([^()]*,\s*(?:mode\s*=\s*)?["'][^"']*[wax+]|\bopen\s*\([^,()]+,\s*(?:mode\s*=\s*[A-Za-z_]|[A-Za-z_]\w*\s*[,)])|\.write\w*\s*\(|\.save\w*\s*\(|\bdump\w*\s*\(|\.to_\w+\s*\(|\bshutil\.copy|\bmakedirs\b|\.mkdir\s*\(|\bos\.mkdir\b|\.touch\s*\(|\bimwrite\s*\(|\bsqlite3\.connect\b|ZipFile\s*\([^)]*["'][wax])re",
         kCase},
        {ShellRx::pyReadsFiles, u"pyReadsFiles",
         uR"re(\bopen\s*\(|\bread_text\b|\bread_bytes\b|\bos\.walk\b|\bglob\.|\breadFileSync\b|\bPath\s*\()re", kNoCase},
    };
}

// Both row shapes end up here. The regular expression is compiled at this point, and the pattern
// text and flags are kept beside it, so a rule can be shown or compared without asking the
// compiled form.
ShellRule makeRule(const QString &name, const QString &pattern, EcmaRegex::Flags flags, const QString &reason = {}) {
    return ShellRule{name, pattern, flags, reason, EcmaRegex(pattern, flags)};
}

// Takes the array by reference, so N comes from the table itself and a new row needs no count to
// be updated.
template <std::size_t N>
QList<ShellRule> rowsOf(const char16_t *tableName, const RuleText (&rows)[N]) {
    QList<ShellRule> out;
    // Names count from 1, so the first row of kEgress becomes egress[1]. A row put in the middle
    // of a table renames all that follow it; one added at the end leaves the written names as they
    // are, though it still moves the credential rows that come after.
    for (std::size_t i = 0; i < N; ++i)
        out << makeRule(QString::fromUtf16(tableName) + u'[' + QString::number(i + 1) + u']',
                        QString::fromUtf16(rows[i].pattern), rows[i].flags, QString::fromUtf16(rows[i].reason));
    return out;
}

// The platform's credential places as rows after the written ones: a path to a key is
// refused like the rows above, the other kinds ask first.
QString placePattern(const QString &relative) {
    // The path is cut at "/" so that each part can be escaped alone and the joints can then accept
    // either kind of slash.
    QStringList parts;
    // The part is a copy, since replace() edits it in place. Only the dot is escaped, so a path
    // with other special characters, such as + or parentheses, would be read as an expression.
    for (QString part : relative.split(u'/')) parts << part.replace(u"."_s, u"\\."_s);
    // The two look-arounds make the path match as whole names. For ".aws/credentials" the result
    // hits ~/.aws/credentials and C:\Users\x\.aws\credentials, but neither my.aws/credentials nor
    // .aws/credentials.bak. As the home folder isn't part of the pattern, it doesn't matter
    // whether the command writes it as ~, as $HOME or in full.
    return u"(?<![\\w.-])"_s + parts.join(u"[\\\\/]"_s) + u"(?![\\w.-])"_s;
}

// Extends the two lists in place, so both must already hold their written rows: the numbering goes
// on from their size.
void appendCredentialPlaces(QList<ShellRule> &forbidden, QList<ShellRule> &sensitive) {
    for (const platform::os::CredentialPlace &place : platform::os::CredentialPlaces::relativeToHome()) {
        // Any kind other than privateKey goes to the sensitive list, and so would a kind that is
        // added to the enum later.
        const bool key = place.kind == platform::os::CredentialKind::privateKey;
        QList<ShellRule> &rows = key ? forbidden : sensitive;
        // Uses the size before the row is added. With the 12 written rows of kForbiddenPaths the
        // first key place is named forbiddenPaths[13], and with the 10 of kSensitiveReads the
        // first other place is sensitiveReads[11]. The numbers after that follow the order in
        // which relativeToHome() lists the places.
        const QString name = (key ? u"forbiddenPaths["_s : u"sensitiveReads["_s) + QString::number(rows.size() + 1) + u']';
        rows << makeRule(name, placePattern(place.path), kCase);
    }
}

// The one store behind all lookups. Pointers to its elements are handed out, so nothing may be
// added to or removed from it once compiled() has returned it.
struct Compiled {
    // Indexed by ShellRx, whatever the order of the rows in namedRules().
    std::vector<ShellRule> named;
    // Indexed by ShellTable. A further table needs a larger array here as well as its own line in
    // compiled().
    QList<ShellRule> tables[6];
};

// The local static is built by the first caller, and C++ makes other threads wait until that is
// done; afterwards it is only read. The build uses kPipName and kPipTail, which are set up when
// this file's globals are initialised, so the first call must not come from the initialiser of a
// global in another file.
const Compiled &compiled() {
    static const Compiled c = [] {
        Compiled out;
        const std::vector<NamedRule> rules = namedRules();
        // All places have to exist before the loop, because it assigns by index and doesn't
        // append.
        out.named.resize(rules.size());
        for (const NamedRule &r : rules)
            out.named[static_cast<std::size_t>(r.id)] =
                makeRule(QString::fromUtf16(r.name), r.pattern.toString(), r.flags);
        // Each table is stored under its enum value, so these lines could change places, except
        // for the credential step, which needs two of the tables filled.
        out.tables[int(ShellTable::forbiddenCommands)] = rowsOf(u"forbiddenCommands", kForbiddenCommands);
        out.tables[int(ShellTable::systemRules)] = rowsOf(u"systemRules", kSystemRules);
        out.tables[int(ShellTable::forbiddenPaths)] = rowsOf(u"forbiddenPaths", kForbiddenPaths);
        out.tables[int(ShellTable::sensitiveReads)] = rowsOf(u"sensitiveReads", kSensitiveReads);
        // Has to come after both rowsOf() assignments: done earlier, its rows would be thrown away
        // when the lists are assigned. The written rows therefore stand first and keep their
        // numbers on every platform.
        appendCredentialPlaces(out.tables[int(ShellTable::forbiddenPaths)], out.tables[int(ShellTable::sensitiveReads)]);
        out.tables[int(ShellTable::egress)] = rowsOf(u"egress", kEgress);
        out.tables[int(ShellTable::machineInstall)] = rowsOf(u"machineInstall", kMachineInstall);
        return out;
    }();
    return c;
}

} // namespace

// There is no range check, so the id must be one that namedRules() has a row for. The reference
// stays valid and may be kept.
const ShellRule &ShellPatterns::rule(ShellRx id) { return compiled().named[static_cast<std::size_t>(id)]; }

// A shortcut for callers that need only the expression and not the rule's name or text.
const EcmaRegex &ShellPatterns::get(ShellRx id) { return rule(id).regex; }

// Returns a reference to the stored list and not a copy, which runsLater() depends on when it
// takes the addresses of rows.
const QList<ShellRule> &ShellPatterns::table(ShellTable t) { return compiled().tables[int(t)]; }

// Selects the system rules about things that run at some later moment. The choice rests on the
// wording of the reasons: "run later", "at every sign-in", "in every new terminal" and "starts
// with Windows" are picked up, while "it stops other programs" is not. Changing a reason in
// kSystemRules can therefore move a row into or out of this list. A new row of this sort needs one
// of the three phrases in its reason.
QList<const ShellRule *> ShellPatterns::runsLater() {
    QList<const ShellRule *> out;
    // The loop variable is a reference to the stored rule; a copy here would leave dangling
    // pointers in the result. The space in "every " keeps words such as "everything" from
    // counting.
    for (const ShellRule &r : table(ShellTable::systemRules))
        if (r.reason.contains(u"later"_s) || r.reason.contains(u"every "_s) || r.reason.contains(u"starts with"_s)) out << &r;
    return out;
}

// Gives each rule once, tables first and single patterns after them. The pointers belong to the
// static store, so the caller must not delete them.
QList<const ShellRule *> ShellPatterns::all() {
    QList<const ShellRule *> out;
    // Goes by the numeric order of ShellTable, and within a table by row number, with the
    // credential rows at the end of their two tables.
    for (const QList<ShellRule> &t : compiled().tables)
        for (const ShellRule &r : t) out << &r;
    // These follow in the order of ShellRx, not in the order in which namedRules() writes them.
    for (const ShellRule &r : compiled().named) out << &r;
    return out;
}

// Returns the text only and compiles nothing. Unlike the pipInstall rule, this form carries the
// look-behinds itself: in "python -m pip install x" the space before pip follows -m, so the match
// is refused, while "pip install x" at the start matches through the ^ branch. Name and tail are
// shared with the rule, so a change to either reaches both forms; a change to kPipNotAfter must be
// repeated in pipAfterDashM and pipAfterUv.
QString ShellPatterns::pipInstallAsWritten() { return programPattern(kPipName, kPipTail, kPipNotAfter); }

} // namespace qh
