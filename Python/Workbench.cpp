/*
 * Exposes the score and sweep workbench commands to Python. The Python arguments are first turned
 * into the same inputs the command line takes: a list of paths, setting writes, and "KEY=a,b,c"
 * axis texts. The work then runs with the GIL released, reading only those C++ values. Its results
 * are turned back into Python values once the GIL is held again. The notice of skipped writes is
 * printed only after the GIL is back.
 */
#include "Python/Workbench.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Python/PythonValues.h"
#include "Tools/Files/RecordingFile.h"
#include "Tools/Workbench/ScoreValues.h"
#include "Tools/Workbench/Scores.h"
#include "Tools/Workbench/Sweep.h"
#include "Tools/Workbench/SweepReport.h"

namespace ZeltoTouch::Python {
namespace {

// The inputs as the commands take them: one path, or several.
std::vector<std::string> inputsOf(const py::handle& recordings) {
    // A str or an os.PathLike object counts as one path, and anything else is iterated as several.
    // The check must come first: a str is itself iterable, so it would otherwise be split into
    // one-character paths.
    if (py::isinstance<py::str>(recordings) || py::hasattr(recordings, "__fspath__")) return {pathOf(recordings)};
    std::vector<std::string> inputs;
    for (const py::handle& input : recordings) inputs.push_back(pathOf(input));
    return inputs;
}

// The axes as --set takes them: "KEY=a,b,c" texts as given, or from a dict of KEY to a value or a
// list of values, each written as a setting's value is.
std::vector<std::string> axesOf(const py::handle& axes) {
    std::vector<std::string> texts;
    // None adds no axes, so in sweep the grid then comes from the tuning file's lines alone.
    if (axes.is_none()) return texts;
    // Any iterable that is not a dict is taken as ready-made "KEY=a,b,c" texts, each passed
    // through str() unchanged.
    if (!py::isinstance<py::dict>(axes)) {
        for (const py::handle& axis : axes) texts.push_back(py::str(axis).cast<std::string>());
        return texts;
    }
    for (const auto& [key, values] : axes.cast<py::dict>()) {
        const std::string name = py::str(key).cast<std::string>();
        std::string text = name + "=";
        // Only a list or a tuple counts as several values; anything else, a string included, is
        // one value. So {"K": [a, b]} becomes "K=" plus the texts of a and b joined by a comma,
        // and {"K": a} becomes "K=" plus the text of a.
        const bool several = py::isinstance<py::list>(values) || py::isinstance<py::tuple>(values);
        py::list list;
        if (several) {
            // The dict still owns `values`, so it is borrowed rather than stolen; py::list of a
            // tuple builds a new list from its items.
            list = py::list(py::reinterpret_borrow<py::object>(values));
        } else {
            list.append(values);
        }
        // The comma goes only between values, so a single value leaves no trailing separator.
        for (size_t i = 0; i < list.size(); ++i) text += (i == 0 ? "" : ",") + settingValueText(name, list[i]);
        texts.push_back(text);
    }
    return texts;
}

// The recording files the inputs name, as the command finds them; none is an error, as it is there.
std::vector<std::string> pathsFor(std::string_view work, const std::vector<std::string>& inputs) {
    std::vector<std::string> paths = Tools::recordingPaths(inputs);
    if (paths.empty()) {
        // An input that expands to no files at all stops the call, rather than returning an empty
        // document.
        throw std::runtime_error("no recordings to " + std::string(work) + ": the folders named hold no *.json files");
    }
    return paths;
}

}  // namespace

py::object score(const py::object& recordings, const py::object& settings, const py::object& labels, uint64_t maxSize) {
    const std::vector<std::string> inputs = inputsOf(recordings);
    const std::vector<Tools::StateWrite> writes = stateWritesOf(settings);
    const std::string labelsPath = labels.is_none() ? std::string() : pathOf(labels);
    // A labels file belongs to one recording, so it is refused for several inputs, or for a folder
    // even if that folder holds one file. The check happens before any recording is read.
    if (!labelsPath.empty() && (inputs.size() != 1 || std::filesystem::is_directory(inputs.front()))) {
        throw std::invalid_argument("labels: names the labels of one recording file, so give just one");
    }
    // Both are declared outside the released block so they outlive it and can be used once the GIL
    // is held again.
    PropertyValue document;
    Tools::SkippedWrites skipped;
    {
        // Anything thrown inside, such as pathsFor's error, unwinds through this guard. The guard
        // takes the GIL back, so the exception reaches pybind11 with the GIL held.
        py::gil_scoped_release unlocked;
        std::vector<Tools::ScoredRecording> scored;
        for (const std::string& path : pathsFor("score", inputs)) {
            scored.push_back(Tools::scoreFile(path, labelsPath, writes, maxSize));
            // Each file's skipped writes are merged, so one notice covers the whole call.
            Tools::addSkippedWrites(skipped, scored.back().skippedWrites);
        }
        document = Tools::scoresValue(scored);
    }
    // Printed only after the GIL is back, since the notice goes to Python's sys.stderr.
    printNotice(Tools::skippedWritesNotice(skipped));
    return toPython(document);
}

py::dict sweep(const py::object& recordings, const py::object& axes, unsigned jobs, uint64_t maxSize,
               const py::object& tuningFile, const std::string& objectiveText) {
    const Tools::SweepObjective objective = Tools::SweepObjective::parse(objectiveText);
    const std::vector<std::string> inputs = inputsOf(recordings);
    // The tuning file's assignments are placed before the given axes, the order --settings and
    // --set take together.
    std::vector<std::string> allAxes =
        tuningFile.is_none() ? std::vector<std::string>{} : tuningFileAssignments(tuningFile);
    const std::vector<std::string> given = axesOf(axes);
    allAxes.insert(allAxes.end(), given.begin(), given.end());
    // The grid is built while the GIL is still held; from then on only C++ values are read.
    const std::vector<Tools::SweepSetting> grid = Tools::sweepGrid(allAxes);
    std::vector<Tools::ResultRecord> records;
    std::string csv, table;
    std::optional<std::string> notice;
    {
        py::gil_scoped_release unlocked;
        const std::vector<std::string> paths = pathsFor("sweep", inputs);
        // The runs use `jobs` threads; the empty braces leave the remaining run option at its
        // default.
        const Tools::SweepTotals totals = Tools::runSweep(paths, grid, Tools::SweepRunOptions{jobs, maxSize, {}});
        records = Tools::sweepSettingRecords(grid, totals, objective);
        // Both reports and the records come from the same totals, so the table, the CSV and the
        // settings list describe the same runs and the same winner.
        csv = Tools::sweepReport(grid, totals, {Tools::OutputFormat::CSV, objective});
        table = Tools::sweepReport(grid, totals, {Tools::OutputFormat::Text, objective});
        notice = Tools::sweptKeyWritesNotice(totals, grid);
    }
    printNotice(notice);
    // The records the jsonl lines are written from, so they hold what a script of the command's
    // output reads.
    py::list settings;
    for (const Tools::ResultRecord& record : records) settings.append(toPython(record.value()));
    py::dict result;
    result["settings"] = settings;
    result["table"] = table;
    result["csv"] = csv;
    return result;
}

}  // namespace ZeltoTouch::Python
