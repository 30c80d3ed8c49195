/*
 * Normalises a measured absorption scan onto tabulated f'' values. normaliseScan first finds the
 * white line, the largest value just above the edge, and checks that enough points lie clear of
 * the edge on both sides. It then builds the pre-edge and post-edge fit windows from a given
 * range, a given width, or the scan's ends, and checks both windows. Points in either window feed
 * a least-squares line from measured values to f''. That line then rewrites every scan value in
 * place. Refusals come back as message strings that suggest a working option, while report lines,
 * scale, offset and warnings go into the result.
 */
#include "edge/normalise.h"

#include <cmath>
#include <limits>

#include "edge/python_numbers.h"

namespace edge {

namespace {

// One of the two fit windows and how it was chosen.
struct FitWindow {
    std::string side;    // "pre-edge" or "post-edge"
    std::string option;  // the option that sets this window in eV
    double low = 0.0;
    double high = 0.0;
    // Wording that says where the bounds came from, used in both refusals and reports.
    std::string origin;  // how the bounds were chosen, for the report
    // Empty when the window came from the defaults.
    std::string given;   // the user's option that chose it, if any
};

// The energy of the scan's greatest value within WHITE_LINE_SEARCH above
// the edge (the lower one on a tie).
std::optional<double> findWhiteLine(const MeasuredScan& scan, double edge) {
    // The strict > keeps the first of equal values in scan order. The negated range test also
    // skips NaN energies.
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < scan.energies.size(); ++i) {
        if (!(scan.energies[i] >= edge && scan.energies[i] <= edge + WHITE_LINE_SEARCH)) continue;
        if (!best || scan.values[i] > scan.values[*best]) best = i;
    }
    if (!best) return std::nullopt;
    return scan.energies[*best];
}

FitWindow preEdgeWindow(const MeasuredScan& scan, double edge, const WindowChoice& choice) {
    // An explicit range wins over a width and is used unchanged.
    if (choice.range)
        return {"pre-edge", "--pre-edge-window", choice.range->low, choice.range->high, "as given",
                "--pre-edge-window " + choice.range->text};
    // Width-based and default pre-edge windows both end PRE_EDGE_MARGIN below the edge.
    const double high = edge - PRE_EDGE_MARGIN;
    if (choice.width)
        return {"pre-edge", "--pre-edge-window", high - *choice.width, high,
                shortNumber(*choice.width) + " eV wide, ending " + shortNumber(PRE_EDGE_MARGIN) + " eV below the edge",
                "--pre-edge " + shortNumber(*choice.width)};
    return {"pre-edge", "--pre-edge-window", scan.energies.front(), high,
            "from the scan's first point to " + shortNumber(PRE_EDGE_MARGIN) + " eV below the edge", ""};
}

FitWindow postEdgeWindow(const MeasuredScan& scan, double edge, std::optional<double> whiteLine,
                         const WindowChoice& choice) {
    if (choice.range)
        return {"post-edge", "--post-edge-window", choice.range->low, choice.range->high, "as given",
                "--post-edge-window " + choice.range->text};
    double low = 0.0;
    std::string start;
    // With no white line found, the post-edge window counts from the edge instead.
    if (!whiteLine) {
        low = edge + POST_EDGE_MARGIN;
        start = shortNumber(POST_EDGE_MARGIN) + " eV above the edge (no scan point within " +
                shortNumber(WHITE_LINE_SEARCH) + " eV above it)";
    } else {
        low = *whiteLine + POST_EDGE_MARGIN;
        start = shortNumber(POST_EDGE_MARGIN) + " eV above the white line at " + energyText(*whiteLine) + " eV";
    }
    if (choice.width)
        return {"post-edge", "--post-edge-window", low, low + *choice.width,
                shortNumber(*choice.width) + " eV wide, starting " + start, "--post-edge " + shortNumber(*choice.width)};
    // The default post-edge window runs to the scan's last point.
    return {"post-edge", "--post-edge-window", low, scan.energies.back(),
            "from " + start + " to the scan's last point", ""};
}

// The refusal of a scan with too few points clear of the edge on one side:
// it names the missing or short pre-edge or post-edge and no option, since
// no window could help.
std::string shortSideRefusal(const std::string& name, const std::string& side, std::size_t count,
                             const std::string& end, const std::string& where, const std::string& near) {
    std::string state;
    // The wording depends on whether the side has no clear points at all or only too few.
    if (count == 0)
        state = " has no " + side + ": it " + end + ", " + where;
    else
        state = "'s " + side + " is too short: it " + end + ", and " + std::to_string(count) +
                (count > 1 ? " points lie " : " point lies ") + shortNumber(EDGE_GUARD) + " eV or more " + near;
    return name + ": the scan" + state + "; normalising needs at least " + std::to_string(MIN_WINDOW_POINTS) +
           " there";
}

std::size_t countOf(const std::vector<bool>& mask) {
    std::size_t count = 0;
    for (bool in : mask) count += in ? 1 : 0;
    return count;
}

// Refuses a scan without enough points clear of the edge on either side;
// gives the points that a window may take on each side.
std::optional<std::string> checkSides(const std::string& name, const MeasuredScan& scan,
                                      const NormalisationRequest& request, std::optional<double> whiteLine,
                                      std::vector<bool>& pre, std::vector<bool>& post) {
    const std::vector<double>& energies = scan.energies;
    const double edge = request.edge;
    pre.assign(energies.size(), false);
    post.assign(energies.size(), false);
    // A point may serve the pre-edge fit only if it lies at least EDGE_GUARD below the edge.
    for (std::size_t i = 0; i < energies.size(); ++i) pre[i] = energies[i] <= edge - EDGE_GUARD;
    if (countOf(pre) < MIN_WINDOW_POINTS) {
        // Tells the user whether the scan starts above the edge or only within the guard below it.
        const std::string where =
            energies.front() > edge ? "above" : "less than " + shortNumber(EDGE_GUARD) + " eV below";
        return shortSideRefusal(name, "pre-edge", countOf(pre), "starts at " + energyText(energies.front()) + " eV",
                                where + " " + request.edgeText, "below " + request.edgeText);
    }
    // The post-edge guard is measured from the white line when one exists, otherwise from the
    // edge. normaliseScan uses the same limit for the window check.
    const double top = whiteLine ? *whiteLine : edge;
    const std::string mark = whiteLine ? "the white line at " + energyText(*whiteLine) + " eV" : request.edgeText;
    for (std::size_t i = 0; i < energies.size(); ++i) post[i] = energies[i] >= top + EDGE_GUARD;
    if (countOf(post) < MIN_WINDOW_POINTS) {
        const std::string where = energies.back() < edge
                                      ? "below " + request.edgeText
                                      : "less than " + shortNumber(EDGE_GUARD) + " eV above " + mark;
        return shortSideRefusal(name, "post-edge", countOf(post), "ends at " + energyText(energies.back()) + " eV",
                                where, "above " + mark);
    }
    return std::nullopt;
}

// Refuses a window that reaches nearer the edge or the white line than
// EDGE_GUARD, or that holds too few points; the refusal (without the scan's
// name) offers the window of every point the fit may take on that side,
// which holds enough.
std::optional<std::string> checkWindow(const FitWindow& window, const std::vector<double>& energies,
                                       const std::vector<bool>& allowed, double limit, std::vector<bool>& inside) {
    // Window bounds are inclusive.
    inside.assign(energies.size(), false);
    for (std::size_t i = 0; i < energies.size(); ++i)
        inside[i] = energies[i] >= window.low && energies[i] <= window.high;
    const std::size_t count = countOf(inside);
    const std::string described = "the " + window.side + " window (" + energyText(window.low) + " to " +
                                  energyText(window.high) + " eV, " + window.origin + ")";
    std::string problem;
    // Reaching into the guard is reported before a shortage of points, so one refusal names one
    // problem per window.
    if (window.side == "pre-edge" && window.high > limit)
        problem = described + " reaches above " + energyText(limit) + " eV, within " + shortNumber(EDGE_GUARD) +
                  " eV of the edge";
    else if (window.side == "post-edge" && window.low < limit)
        problem = described + " reaches below " + energyText(limit) + " eV, within " + shortNumber(EDGE_GUARD) +
                  " eV of the white line or the edge";
    else if (count < MIN_WINDOW_POINTS)
        problem = described + " holds " + std::to_string(count) + " scan point" + (count == 1 ? "" : "s") +
                  ", at least " + std::to_string(MIN_WINDOW_POINTS) + " are needed";
    else
        return std::nullopt;
    // The suggestion spans the first to the last allowed point in scan order. checkSides has
    // already ensured that the allowed points number at least MIN_WINDOW_POINTS.
    std::vector<double> points;
    for (std::size_t i = 0; i < energies.size(); ++i)
        if (allowed[i]) points.push_back(energies[i]);
    const std::string first = energyText(points.front()), last = energyText(points.back());
    // When the user gave the option, the refusal says which setting the suggestion replaces.
    const std::string replacing = window.given.empty() ? "" : " in place of " + window.given;
    return problem + "; " + window.option + " " + first + ":" + last + replacing + " takes the " +
           std::to_string(points.size()) + " points from " + first + " to " + last + " eV";
}

std::string describeWindow(const FitWindow& window, const MeasuredScan& scan, const std::vector<bool>& inside) {
    // Finds the first and last scan indices in the window to quote their energies and source
    // lines. It relies on the window holding points, which checkWindow has ensured.
    std::size_t first = 0, last = 0;
    bool found = false;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (!inside[i]) continue;
        if (!found) first = i;
        last = i;
        found = true;
    }
    return window.side + " window " + energyText(window.low) + " to " + energyText(window.high) + " eV (" +
           window.origin + "): " + std::to_string(countOf(inside)) + " scan points, " +
           energyText(scan.energies[first]) + " to " + energyText(scan.energies[last]) + " eV (lines " +
           std::to_string(scan.lines[first]) + " to " + std::to_string(scan.lines[last]) + ")";
}

std::string fitLineText(const LineFit& fit, std::size_t points) {
    // The offset's sign is written separately and its magnitude after it, giving "… + 3.2" rather
    // than "+ -3.2".
    return "normalised: f'' = " + significantText(fit.scale, 6) + " x value " + (fit.offset >= 0 ? "+" : "-") + " " +
           significantText(std::fabs(fit.offset), 6) + ", fitted to Chantler's f'' at the " + std::to_string(points) +
           " points of both windows; rms residual " + significantText(fit.rms, 3) + " e";
}

// The refusal of a fit whose sums left double's range: it names the line
// of the value in the fit windows farthest from 1 (the largest, or the
// smallest that is not zero), which the user scales with all the others or
// mends alone, and the range within which the fit always succeeds.
std::string farFromOneRefusal(const std::string& name, const MeasuredScan& scan, const std::vector<bool>& chosen) {
    // Tracks the largest magnitude and the smallest nonzero magnitude among the fitted points.
    std::optional<std::size_t> largest, smallest;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (!chosen[i]) continue;
        const double size = std::fabs(scan.values[i]);
        if (!largest || size > std::fabs(scan.values[*largest])) largest = i;
        if (size != 0.0 && (!smallest || size < std::fabs(scan.values[*smallest]))) smallest = i;
    }
    // The product is at least 1 exactly when the largest lies at least as many orders of magnitude
    // above 1 as the smallest lies below. For example, 1e150 and 1e−20 multiply to 1e130, so the
    // largest is named; 10 and 1e−120 name the smallest.
    const std::size_t far = std::fabs(scan.values[*largest]) * std::fabs(scan.values[*smallest]) >= 1.0 ? *largest
                                                                                                          : *smallest;
    return name + ":" + std::to_string(scan.lines[far]) + ": value " + shortNumber(scan.values[far]) +
           " lies too far from 1 for the fit in double precision; the values in the fit windows must lie between "
           "1e-100 and 1e100 (scale them all by one power of ten, or mend this one)";
}

}  // namespace

bool readEnergyRange(const std::string& text, EnergyRange& range) {
    // The text splits at the first colon into low and high.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    double low = 0.0, high = 0.0;
    if (!readPythonFloat(std::string_view(text).substr(0, colon), low) ||
        !readPythonFloat(std::string_view(text).substr(colon + 1), high))
        return false;
    // v − v == 0 rejects infinities and NaN; both ends must be positive and low strictly below
    // high.
    const auto positive = [](double v) { return v - v == 0.0 && v > 0.0; };
    if (!positive(low) || !positive(high) || !(low < high)) return false;
    // The original text is kept so that messages quote the user's own words.
    range = {low, high, text};
    return true;
}

// Least-squares line y = scale × x + offset over n > 0 points. The means come first, and the
// centred sums are taken in a second pass, which avoids the cancellation of raw sums of squares.
LineFit fitLine(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = x.size();
    const double count = static_cast<double>(n);
    double sumX = 0.0, sumY = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sumX += x[i];
        sumY += y[i];
    }
    const double meanX = sumX / count, meanY = sumY / count;
    double sxx = 0.0, sxy = 0.0;
    bool spread = false;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] - meanX;
        // spread records whether any x differs from the mean, even when sxx underflows to zero.
        spread = spread || dx != 0.0;
        sxx += dx * dx;
        sxy += dx * (y[i] - meanY);
    }
    LineFit fit;
    // All values alike: no slope can be fitted; the line is their mean, as
    // the minimum-norm least-squares solution nearly is.
    fit.scale = sxx > 0.0 ? sxy / sxx : 0.0;
    // The line passes through the point of means.
    fit.offset = meanY - fit.scale * meanX;
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double residual = (x[i] * fit.scale + fit.offset) - y[i];
        squares += residual * residual;
    }
    fit.rms = std::sqrt(squares / count);
    const auto finite = [](double v) { return v - v == 0.0; };
    // A fit counts only if its sums, offset and rms are finite. It also fails when x values differ
    // but sxx fell below the smallest normal double, since the slope would then come from an
    // underflowed sum.
    fit.fitted = finite(sxx) && finite(sxy) && !(spread && sxx < std::numeric_limits<double>::min()) &&
                 finite(fit.offset) && finite(fit.rms);
    return fit;
}

std::optional<std::string> normaliseScan(const std::string& name, const ChantlerF2& f2,
                                         const NormalisationRequest& request, MeasuredScan& scan,
                                         Normalisation& result) {
    // Reset first, so that a refusal leaves no earlier scale or report behind.
    result = Normalisation{};
    const std::optional<double> whiteLine = findWhiteLine(scan, request.edge);
    std::vector<bool> preAllowed, postAllowed;
    // The side check runs before building windows, so a scan without clear points on either side
    // is refused with its own message.
    if (auto refusal = checkSides(name, scan, request, whiteLine, preAllowed, postAllowed)) return refusal;
    struct Side {
        FitWindow window;
        // The masks are locals declared above, so the references stay valid for the whole
        // function.
        const std::vector<bool>& allowed;
        double limit;
    };
    // Each side's limit matches the masks that checkSides built.
    const Side sides[] = {
        {preEdgeWindow(scan, request.edge, request.pre), preAllowed, request.edge - EDGE_GUARD},
        {postEdgeWindow(scan, request.edge, whiteLine, request.post), postAllowed,
         (whiteLine ? *whiteLine : request.edge) + EDGE_GUARD},
    };
    // Both windows are checked before either refuses, so that a refusal
    // names every window to change and the options it gives succeed together.
    std::vector<bool> chosen(scan.energies.size(), false), inside;
    std::string refusals;
    for (const Side& side : sides) {
        if (auto refusal = checkWindow(side.window, scan.energies, side.allowed, side.limit, inside)) {
            // The first refusal carries the scan's name and a second follows after ". Also".
            refusals += refusals.empty() ? name + ": " + *refusal : ". Also " + *refusal;
            continue;
        }
        // The union means a point lying in both windows enters the fit once.
        for (std::size_t i = 0; i < inside.size(); ++i) chosen[i] = chosen[i] || inside[i];
        result.report.push_back(describeWindow(side.window, scan, inside));
    }
    if (!refusals.empty()) {
        // Report lines for a valid window are dropped, so a refusal returns no partial report.
        result.report.clear();
        return refusals;
    }
    std::vector<double> measured, tabulated;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (!chosen[i]) continue;
        measured.push_back(scan.values[i]);
        tabulated.push_back(f2.at(scan.energies[i]));
    }
    // Measured values are x and tabulated f'' values are y, so scale and offset map the
    // measurement onto f''.
    const LineFit fit = fitLine(measured, tabulated);
    if (!fit.fitted) return farFromOneRefusal(name, scan, chosen);
    result.scale = fit.scale;
    result.offset = fit.offset;
    result.report.push_back(fitLineText(fit, measured.size()));
    // A non-positive slope still normalises but is flagged with a warning.
    if (fit.scale <= 0)
        result.warnings.push_back("warning: " + name +
                                  ": the fitted scale is not positive; is the scan an absorption signal?");
    // Values are rewritten only after every check and the fit have passed, so a refused scan keeps
    // its measured values.
    for (double& value : scan.values) value = fit.scale * value + fit.offset;
    return std::nullopt;
}

}  // namespace edge
