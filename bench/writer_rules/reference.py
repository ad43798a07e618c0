# Reference timings for the rule-writer benchmark; prints the best seconds of
# five rounds.
#   reference.py percentile N WITH_NAN   numpy.percentile (linear) of N values at p = 37.5
#   reference.py rules N                 xlsxwriter writing a workbook with N conditional formats and N validations
#   reference.py comments N              xlsxwriter writing a workbook with N cell comments
import io, sys, time


def best(f, rounds=5):
    t = 1e30
    for _ in range(rounds):
        t0 = time.process_time()
        f()
        t = min(t, time.process_time() - t0)
    return t


mode = sys.argv[1]
n = int(sys.argv[2])
if mode == "percentile":
    import numpy as np
    rng = np.random.default_rng(5)
    values = rng.standard_normal(n) * 1000
    if sys.argv[3] == "1":
        values[::97] = np.nan
    print(best(lambda: np.percentile(values, 37.5, method="linear")))
elif mode == "comments":
    import xlsxwriter

    def write_comments():
        buf = io.BytesIO()
        wb = xlsxwriter.Workbook(buf, {"in_memory": True})
        ws = wb.add_worksheet("Sheet1")
        for i in range(n):
            ws.write_comment(i // 10, i % 10, "note number %d" % i, {"author": "Author %d" % (i % 7)})
        wb.close()

    print(best(write_comments, 3))
else:
    import xlsxwriter

    def write():
        buf = io.BytesIO()
        wb = xlsxwriter.Workbook(buf, {"in_memory": True})
        ws = wb.add_worksheet("Sheet1")
        for i in range(n):
            r = i + 1
            kind = i % 4
            if kind == 0:
                ws.conditional_format("A%d" % r, {"type": "cell", "criteria": "between", "minimum": 1, "maximum": i})
            elif kind == 1:
                ws.conditional_format("B%d" % r, {"type": "3_color_scale"})
            elif kind == 2:
                ws.conditional_format("C%d" % r, {"type": "data_bar", "bar_color": "#638EC6"})
            else:
                ws.conditional_format("D%d" % r, {"type": "formula", "criteria": "=MOD(ROW(),2)=0"})
            ws.data_validation("E%d" % r, {"validate": "integer", "criteria": "between", "minimum": 1, "maximum": 10,
                                           "input_title": "Enter", "input_message": "a whole number"})
        wb.close()

    print(best(write, 3))
