/*
 * Feeds Python source to the rules as text and checks what they conclude from it. PythonPaths
 * resolves assignments and path expressions to absolute paths and collects the targets of writes
 * and deletes, while CommandRules::scriptFacts turns a whole script into an approval class with
 * its wording. What cannot be resolved comes back as nullopt or `opaque`, and the class tests show
 * such scripts still landing in a class of their own. The last test shares one probe, so paths
 * marked as existing partway through affect the steps after them.
 */
#include <gtest/gtest.h>

#include "services/shell/command_rules.h"
#include "services/shell/python_paths.h"
#include "services/shell/where.h"
#include "shell_probe.h"

using qh::ApprovalClass;
using qh::CommandRules;
using qh::PythonPaths;
using qh::Where;
using namespace Qt::StringLiterals;

TEST(PythonPaths, FollowsAssignmentsAndPathForms) {
    const Where w(kWorkspace, u"/Users/me/app"_s, ShellProbe().probe());
    // `out` is built from `base`, so earlier assignments must feed later ones. `bad` comes from an
    // unknown call and gets no entry at all, not an empty value.
    const auto names = PythonPaths::names(u"base = Path.home() / 'Documents'\nout = f'{base}/x.txt'\nbad = make()\np = Path('/a/b.txt')\n"_s, w);
    EXPECT_EQ(names.value(u"base"_s), u"/Users/me/Documents"_s);
    EXPECT_EQ(names.value(u"out"_s), u"/Users/me/Documents/x.txt"_s);
    EXPECT_FALSE(names.contains(u"bad"_s));
    // These rows use the names found above: `p` is /a/b.txt, so a new suffix gives /a/b.md. The
    // parent of a bare 'a' stays ".", without the working folder put in front.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {u"os.path.join(base, 'a', \"b.txt\")"_s, u"/Users/me/Documents/a/b.txt"_s},
        {u"Path('/x') / 'y'"_s, u"/x/y"_s},
        {u"str(Path('a').parent)"_s, u"."_s},
        {u"p.with_name('c.md')"_s, u"/a/c.md"_s},
        {u"p.with_suffix('.md')"_s, u"/a/b.md"_s},
        // the constructor rule comes first and cannot read a call chained on it
        {u"Path('/a/b.txt').with_name('c.md')"_s, std::nullopt},
        {u"os.path.expanduser('~/notes')"_s, u"/Users/me/notes"_s},
        {u"os.getcwd() + '/x'"_s, u"/Users/me/app/x"_s},
        {u"f'{base!s}/x'"_s, std::nullopt},
        {u"f'{other}/x'"_s, std::nullopt},
        {u"tempfile.mkdtemp()"_s, std::nullopt},
    };
    for (const auto &[expr, expected] : cases) EXPECT_EQ(PythonPaths::path(expr, names, w), expected) << expr.toStdString();

    // With no home known the answer must be nullopt; joining onto an empty home would give /a, a
    // folder at the root.
    const Where homeless(kWorkspace, u"/Users/me/app"_s, ShellProbe().probe(QString()));
    EXPECT_EQ(PythonPaths::path(u"Path.home() / 'a'"_s, {}, homeless), std::nullopt);
}

TEST(PythonPaths, WriteAndDeleteScans) {
    const Where w(kWorkspace, u"/Users/me/app"_s, ShellProbe().probe());
    auto writes = PythonPaths::writeTargets(u"open('a.txt', 'w')\nopen('b.txt', 'r')\nos.makedirs('out')"_s, w);
    EXPECT_EQ(writes.files, QStringList{u"/Users/me/app/a.txt"_s});
    EXPECT_EQ(writes.folders, QStringList{u"/Users/me/app/out"_s});
    EXPECT_FALSE(writes.opaque);
    // The path is literal but the mode is a variable, so the scan cannot rule out a write.
    EXPECT_TRUE(PythonPaths::writeTargets(u"open('a.txt', mode)"_s, w).opaque);
    // `opaque` and `files` can be set together: the temporary name is unknown, yet a.txt is still
    // listed, and appending counts as writing.
    writes = PythonPaths::writeTargets(u"open(tempfile.mktemp(), 'w')\nopen('a.txt', 'a')"_s, w);
    EXPECT_TRUE(writes.opaque);
    EXPECT_EQ(writes.files, QStringList{u"/Users/me/app/a.txt"_s});
    // Finding no write also sets `opaque`, so the flag alone does not prove that a script writes.
    EXPECT_TRUE(PythonPaths::writeTargets(u"open('b.txt', 'rb')"_s, w).opaque);

    EXPECT_EQ(PythonPaths::removeTargets(u"os.remove('a.txt')\nPath('/x/y').unlink()"_s, w),
              (QStringList{u"/Users/me/app/a.txt"_s, u"/x/y"_s}));
    // An unreadable target and no delete at all both give nullopt, so the caller must learn
    // elsewhere whether the script deletes.
    EXPECT_EQ(PythonPaths::removeTargets(u"os.remove(never_assigned)"_s, w), std::nullopt);
    EXPECT_EQ(PythonPaths::removeTargets(u"print(1)"_s, w), std::nullopt);
}

TEST(ScriptFacts, ClassesOfScripts) {
    ShellProbe probe;
    const auto facts = [&](const QString &code, const QString &cwd = u"/Users/me/Quarnhold"_s, bool own = false) {
        return CommandRules::scriptFacts(code, cwd, own, probe.probe(), kWorkspace);
    };
    auto f = facts(u"  "_s);
    EXPECT_EQ(f.approvalClass, ApprovalClass::forbidden);
    EXPECT_EQ(f.what, u"Nothing to run"_s);

    // `sys.stdout.write` looks like a file write but must not count as one.
    f = facts(u"print(open('a.txt').read())\nsys.stdout.write('done')"_s);
    EXPECT_EQ(f.approvalClass, ApprovalClass::read);
    EXPECT_EQ(f.what, u"Run a program that only reads"_s);

    // One script, three classes: a change inside the workspace, a new file in /Users/me/app, then
    // an edit outside once the probe says out.txt exists.
    f = facts(u"open('out.txt', 'w').write('x')"_s);
    EXPECT_EQ(f.approvalClass, ApprovalClass::changeInside);
    f = facts(u"open('out.txt', 'w').write('x')"_s, u"/Users/me/app"_s);
    EXPECT_EQ(f.approvalClass, ApprovalClass::createNew);
    EXPECT_EQ(f.createdPaths, QStringList{u"/Users/me/app/out.txt"_s});
    probe.existing->insert(u"/Users/me/app/out.txt"_s);
    f = facts(u"open('out.txt', 'w').write('x')"_s, u"/Users/me/app"_s);
    EXPECT_EQ(f.approvalClass, ApprovalClass::editOutside);
    EXPECT_EQ(f.reason, u"it writes to /Users/me/app/out.txt, which is already there"_s);
    EXPECT_EQ(f.rememberNote, u"/Users/me/app"_s);

    // Making a folder that is already there does not make the person's folder the agent's own.
    probe.existing->insert(u"/Users/me/notes"_s);
    f = facts(u"os.makedirs(os.path.expanduser('~/notes'), exist_ok=True)"_s);
    EXPECT_EQ(f.approvalClass, ApprovalClass::createNew);
    EXPECT_TRUE(f.createdPaths.isEmpty());
    // ~/notes already exists here, so only the missing folder below it is listed as created.
    f = facts(u"os.makedirs(os.path.expanduser('~/notes/new'))"_s);
    EXPECT_EQ(f.createdPaths, QStringList{u"/Users/me/notes/new"_s});

    // With neither name nor mode readable, the reason falls back to naming the working folder.
    f = facts(u"open(name, mode).write('x')"_s, u"/Users/me/other"_s);
    EXPECT_EQ(f.approvalClass, ApprovalClass::editOutside);
    EXPECT_EQ(f.reason, u"it writes files in /Users/me/other, and the rules cannot see which"_s);
    EXPECT_TRUE(f.oncePerRun);

    f = facts(u"shutil.rmtree(os.path.expanduser('~/Documents'))"_s);
    EXPECT_EQ(f.approvalClass, ApprovalClass::wipe);
    EXPECT_EQ(f.what, u"Delete everything in /Users/me/Documents"_s);

    f = facts(u"os.remove(thing)"_s, u"/Users/me/other"_s);
    EXPECT_EQ(f.approvalClass, ApprovalClass::removeOutside);
    EXPECT_EQ(f.rememberNote, u"/Users/me/other"_s);

    // The fourth word, `'install'`, makes this an install only when the third argument of `facts`
    // is false; with true the same script in the same folder is a plain read.
    const QString pip = u"subprocess.check_call([sys.executable, '-m', 'pip', 'install', 'x'])"_s;
    EXPECT_EQ(facts(pip, u"/Users/me/Quarnhold"_s, true).approvalClass, ApprovalClass::read);
    f = facts(pip);
    EXPECT_EQ(f.approvalClass, ApprovalClass::install);
    EXPECT_EQ(f.reason, u"it runs `python -m pip install x`: it installs into your own Python, not one in your Quarnhold folder"_s);

    f = facts(u"import subprocess\nsubprocess.run(cmd)"_s);
    EXPECT_EQ(f.approvalClass, ApprovalClass::system);
    EXPECT_EQ(f.reason, u"it starts another program, and the rules cannot see which"_s);

    EXPECT_EQ(facts(u"requests.post(url, data=open('a').read())"_s).what, u"Read files and send them off this computer"_s);
    EXPECT_EQ(facts(u"eval(x)"_s).reason, u"it builds and runs code while it runs"_s);
    EXPECT_EQ(facts(u"import ctypes"_s).approvalClass, ApprovalClass::system);
    // ~/.quarnhold's controls: changing them always asks, reading them does not.
    for (const QString &code : {u"open('/Users/me/.quarnhold/mcp.json', 'w').write('{}')"_s,
                                u"p = os.path.expanduser('~/.quarnhold/device-policy.json')\nopen(p, 'w').write('{}')"_s,
                                u"shutil.rmtree('/Users/me/.quarnhold/skills/helper')"_s,
                                u"shutil.move('/tmp/py', '/Users/me/.quarnhold/runtime/python')"_s}) {
        f = facts(code);
        EXPECT_EQ(f.approvalClass, ApprovalClass::system) << code.toStdString();
        EXPECT_EQ(f.what, u"Change Quarnhold's own settings"_s);
    }
    // An unreadable target is judged by the working folder: the same code gave editOutside in
    // /Users/me/other.
    EXPECT_EQ(facts(u"open(name, mode).write('x')"_s, u"/Users/me/.quarnhold/skills/x"_s).approvalClass, ApprovalClass::system);
    EXPECT_EQ(facts(u"print(open('/Users/me/.quarnhold/mcp.json').read())"_s).approvalClass, ApprovalClass::read);
    // Deleting and writing: only the delete rules speak.
    EXPECT_EQ(facts(u"open('a', 'w')\nos.remove('/Users/me/x.txt')"_s).approvalClass, ApprovalClass::removeOutside);
}
