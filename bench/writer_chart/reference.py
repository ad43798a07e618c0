# Reference timing for the chart benchmark: openpyxl serialising a bar chart of
# SERIES series with POINTS cached values each (ChartSpace.to_tree), the same
# values as the C++ side. Prints the best seconds of three rounds of to_tree,
# then of to_tree plus tostring.
#   reference.py SERIES POINTS
import sys, time

from openpyxl.chart import BarChart
from openpyxl.chart.data_source import NumData, NumDataSource, NumRef, NumVal
from openpyxl.chart.series import Series, SeriesLabel
from openpyxl.xml.functions import tostring

series_count, points = int(sys.argv[1]), int(sys.argv[2])
chart = BarChart()
for k in range(series_count):
    pts = [NumVal(idx=i, v=((i * 7919 + k * 104729) % 100003) / 7.0) for i in range(points)]
    f = "'Data'!$%s$2:$%s$%d" % ("B", "B", points + 1)
    val = NumDataSource(numRef=NumRef(f=f, numCache=NumData(formatCode="General", ptCount=points, pt=pts)))
    chart.series.append(Series(idx=k, order=k, val=val, tx=SeriesLabel(v="Series %d" % k)))

# What chart._write() does before to_tree, kept out of the timing.
from openpyxl.chart.chartspace import ChartContainer, ChartSpace
chart.plot_area._charts = chart._charts
space = ChartSpace(chart=ChartContainer(plotArea=chart.plot_area, legend=chart.legend, title=chart.title))


def best(f, rounds=3):
    t = 1e30
    for _ in range(rounds):
        t0 = time.process_time()
        f()
        t = min(t, time.process_time() - t0)
    return t


print(best(lambda: space.to_tree()))
print(best(lambda: tostring(space.to_tree())))
