#pragma once
// The formula language of sensors: arithmetic, constants, variables and a fixed set of functions.
// Evaluation never throws; it gives a finite value or none.
#include <QString>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qx {

// One evaluation's variable table; made, filled with setVar and dropped.
class FormulaEval {
public:
    double setVar(std::string_view name, double value);
    std::optional<double> evaluate(std::string_view text) const;
    std::optional<double> evaluate(const QString& text) const { return evaluate(std::string_view(text.toStdString())); }
    // 0 for a name the table does not hold.
    double var(std::string_view name) const;

private:
    std::vector<std::pair<std::string, double>> vars_;
};

// A formula parsed once and run many times; every run gives what FormulaEval gives on the same text.
// A template may hold holes (kHole): each stands for a non-negative number supplied at run time.
class FormulaProgram {
public:
    static constexpr char kHole = '\x01';

    static std::shared_ptr<const FormulaProgram> compile(std::string_view text, bool withHoles = false);

    // Syntax that can never give a value (too deep, a too long name, text left over).
    bool alwaysFails() const { return fails_; }
    const std::vector<std::string>& varNames() const { return varNames_; }
    int holeCount() const { return holes_; }

    // vars: one value per varNames() entry; holes: one per hole, in text order. False: no value.
    bool run(const double* vars, const double* holes, double& out) const;
    // Looks the variables up in an evaluator's table; for tests and occasional use.
    std::optional<double> run(const FormulaEval& table, const double* holes = nullptr) const;

    struct Op {
        std::uint8_t code = 0;
        std::uint8_t fn = 0;
        std::uint16_t slot = 0;
        double k = 0;
    };

private:
    friend struct FormulaCompiler;
    std::vector<Op> code_;
    std::vector<std::string> varNames_;
    int holes_ = 0;
    int maxStack_ = 0;
    bool fails_ = false;
};

// Parsed formulas by text, least recently used dropped beyond the capacity.
class FormulaCache {
public:
    explicit FormulaCache(std::size_t capacity = 512)
        : capacity_(capacity ? capacity : 1)
    { }
    std::shared_ptr<const FormulaProgram> get(std::string_view text, bool withHoles = false);
    std::size_t size() const { return map_.size(); }
    std::size_t capacity() const { return capacity_; }
    void clear();

private:
    using Entry = std::pair<std::string, std::shared_ptr<const FormulaProgram>>;
    std::size_t capacity_;
    std::list<Entry> lru_;
    std::unordered_map<std::string_view, std::list<Entry>::iterator> map_;
};

} // namespace qx
