"""boundary.png (potential and flux along each loop) and interior.png (filled contours of the
potential), drawn with matplotlib."""

import numpy as np

import deck_io

DPI = 100
INTERIOR_PNG_WIDTH = 800         # pixels; the height follows the region's aspect
BOUNDARY_PNG_WIDTH = 1000
BOUNDARY_PNG_HEIGHT_PER_LOOP = 280
BOUNDARY_PNG_MARGIN = 60
MAX_LOOPS_DRAWN = 8
MAX_MARKERS = 150
COLOUR_LEVELS = 20               # at most this many bands, at round values


def inches(pixels):
    """Figure inches for a size in pixels: matplotlib truncates inches x dpi."""
    return (pixels + 0.25) / DPI


def pyplot():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def loop_caption(run, group_index, number, loop):
    """'loop 2 (hole): elements 121-152' with the names of the groups on the loop (the
    group of each element: group_index, -1 for none)."""
    caption = f"loop {number}"
    if run.groups is not None:
        names = [run.groups.groups[k].name for k in np.unique(group_index[loop]) if k >= 0]
        if names:
            shown = ", ".join(names[:4]) + (f" and {len(names) - 4} more"
                                            if len(names) > 4 else "")
            caption += f" ({shown})"
    return f"{caption}, elements {loop[0] + 1}-{loop[-1] + 1}"


def draw_boundary_png(path, run, group_index, potential_label, flux_label):
    plt = pyplot()
    shown = run.loops[:MAX_LOOPS_DRAWN]
    fig, axes = plt.subplots(len(shown), 2, squeeze=False,
                             figsize=(inches(BOUNDARY_PNG_WIDTH),
                                      inches(BOUNDARY_PNG_HEIGHT_PER_LOOP * len(shown)
                                             + BOUNDARY_PNG_MARGIN)),
                             dpi=DPI)
    lengths = run.deck.element_lengths()
    for row, loop in enumerate(shown):
        length = lengths[loop]
        s = np.cumsum(length) - 0.5 * length     # arc length at each element's midpoint
        kind = run.deck.kinds[loop]
        caption = loop_caption(run, group_index, row + 1, loop)
        for col, (name, values, given_kinds) in enumerate(
                ((potential_label, run.potential, (deck_io.POTENTIAL,)),
                 (flux_label, run.flux, (deck_io.FLUX,)))):
            ax = axes[row][col]
            v = values[loop]
            ax.plot(s, v, "-", color="tab:blue", lw=1.2, label="value on the element")
            given = np.flatnonzero(np.isin(kind, given_kinds))
            if len(given):
                # markers for more than a few hundred elements would hide the line
                every = max(1, len(given) // MAX_MARKERS)
                ax.plot(s[given[::every]], v[given[::every]], "o", ms=2.5,
                        color="tab:orange", label="prescribed" if every == 1
                        else f"prescribed (every {every}th element)")
            ax.set_ylabel(name)
            ax.set_xlim(0.0, float(np.sum(length)))
            ax.grid(True, lw=0.3)
            ax.set_title(caption, fontsize=9)
            if row == len(shown) - 1:
                ax.set_xlabel("arc length from the loop's first node")
            if row == 0:
                ax.legend(fontsize=7, loc="best")
    top = 1.0
    if len(run.loops) > len(shown):
        fig.suptitle(f"the first {len(shown)} of {len(run.loops)} loops; every loop is in "
                     f"boundary.vtp", fontsize=9)
        # room for the caption above the first row's titles
        top = 1.0 - 24.0 / (BOUNDARY_PNG_HEIGHT_PER_LOOP * len(shown) + BOUNDARY_PNG_MARGIN)
    fig.tight_layout(rect=(0.0, 0.0, 1.0, top))
    fig.savefig(path, dpi=DPI)
    plt.close(fig)


def interior_png_pixels(nodes):
    """Width and height of interior.png: the region's aspect, with room for the colour bar
    and the labels."""
    width, height = np.ptp(nodes, axis=0)
    aspect = float(height / width) if width > 0 else 1.0
    return INTERIOR_PNG_WIDTH, int(np.clip(0.8 * INTERIOR_PNG_WIDTH * aspect + 120, 300, 1200))


def colour_levels(values):
    """Round levels spanning the finite values (boundary and interior alike)."""
    from matplotlib.ticker import MaxNLocator
    finite = values[np.isfinite(values)]
    lo, hi = (float(finite.min()), float(finite.max())) if len(finite) else (0.0, 1.0)
    if hi - lo <= 1e-12 * max(abs(lo), abs(hi), 1e-300):
        pad = 0.5 * max(abs(lo), 1.0) * 1e-3
        lo, hi = lo - pad, hi + pad
    levels = MaxNLocator(nbins=COLOUR_LEVELS, steps=[1, 2, 2.5, 5, 10]).tick_values(lo, hi)
    # the locator may reach a step beyond the values: keep one level at or past each end
    first = max(0, int(np.searchsorted(levels, lo, side="right")) - 1)
    last = min(len(levels), int(np.searchsorted(levels, hi, side="left")) + 1)
    return levels[first:last]


def bar_ticks(levels):
    """The levels that are multiples of the smallest multiple of the levels' step (1, 2, 4,
    5, 10, ... times it) that leaves at most 8 ticks."""
    if len(levels) < 2:
        return levels
    step = float(levels[1] - levels[0])
    for times in (1, 2, 4, 5, 10, 20, 40, 50):
        ratio = levels / (step * times)
        ticks = levels[np.abs(ratio - np.round(ratio)) < 1e-6]
        if len(ticks) <= 8:
            return ticks
    return levels[[0, -1]]


def draw_grid_cells(ax, points, potential, grid, levels):
    """Filled contours over the kept cells of a grid of field points."""
    lattice = grid.lattice
    corner_of_kept = np.zeros(lattice.shape, dtype=bool)
    for di in (0, 1):
        for dj in (0, 1):
            corner_of_kept[di:, dj:] |= grid.kept[:lattice.shape[0] - di,
                                                  :lattice.shape[1] - dj]
    use = corner_of_kept & (lattice >= 0)
    values = np.full(lattice.shape, np.nan)
    values[use] = potential[lattice[use]]
    x = grid.origin[0] + grid.steps[0] * np.arange(lattice.shape[0])
    y = grid.origin[1] + grid.steps[1] * np.arange(lattice.shape[1])
    return ax.contourf(x, y, np.ma.masked_invalid(values).T, levels=levels, cmap="viridis")


def draw_interior_png(path, run, interior, label):
    plt = pyplot()
    import matplotlib.tri
    from mpl_toolkits.axes_grid1 import make_axes_locatable

    points, potential, triangles = interior.points, interior.potential, interior.triangles
    fig, ax = plt.subplots(figsize=[inches(p) for p in interior_png_pixels(run.nodes)],
                           dpi=DPI)
    finite = np.isfinite(potential)
    triangles = triangles[np.all(finite[triangles], axis=1)]
    levels = colour_levels(np.concatenate([potential, run.potential]))
    grid = interior.grid
    if grid is not None and np.all(finite[:len(points) - len(run.nodes)]):
        # the grid's cells as contours of a regular array, many times faster than as
        # triangles; the band between them and the boundary as triangles
        filled = draw_grid_cells(ax, points, potential, grid, levels)
        triangles = interior.triangles[grid.triangles:]
        triangles = triangles[np.all(finite[triangles], axis=1)]
        if len(triangles):
            tri = matplotlib.tri.Triangulation(points[:, 0], points[:, 1], triangles)
            ax.tricontourf(tri, potential, levels=levels, cmap="viridis")
    elif len(triangles):
        tri = matplotlib.tri.Triangulation(points[:, 0], points[:, 1], triangles)
        filled = ax.tricontourf(tri, np.where(finite, potential, 0.0), levels=levels,
                                cmap="viridis", extend="neither")
    else:
        filled = ax.scatter(points[finite, 0], points[finite, 1], c=potential[finite], s=6,
                            cmap="viridis", vmin=levels[0], vmax=levels[-1])
    # a colour bar as tall as the drawing, whatever the region's aspect
    bar = make_axes_locatable(ax).append_axes("right", size="3%", pad=0.12)
    colour_bar = fig.colorbar(filled, cax=bar, label=label)
    colour_bar.set_ticks(bar_ticks(levels))
    for loop in run.loops:
        chain = np.concatenate([run.ends[loop, 0], run.ends[loop[-1:], 1]]) - 1
        ax.plot(run.nodes[chain, 0], run.nodes[chain, 1], "-", color="black", lw=1.0,
                zorder=3)
    ax.set_aspect("equal")
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    ax.set_title(run.deck.title.strip() or "interior potential", fontsize=9)
    fig.tight_layout()
    fig.savefig(path, dpi=DPI)
    plt.close(fig)
