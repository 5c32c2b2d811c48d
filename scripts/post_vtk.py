"""boundary.vtp and interior.vtu, written by VTK's XML writers with LZ4 compression (fast to
write, and read by ParaView as any other VTK file)."""

import numpy as np

import deck_io
from post_run import Refusal


# The VTK arrays share the NumPy arrays' memory, which must live until the file is written
# (each function adds what it made to `keep`): a copy of the 4 million triangles of a large
# run would cost 100 MB more.


def vtk_points(xy, keep):
    from vtkmodules.util.numpy_support import numpy_to_vtk
    from vtkmodules.vtkCommonCore import vtkPoints
    points = vtkPoints()
    keep.append(np.column_stack([xy, np.zeros(len(xy))]))
    points.SetData(numpy_to_vtk(keep[-1], deep=False))
    return points


def vtk_cells(connectivity, keep):
    """A cell array of cells of equal size (K x size point indices)."""
    from vtkmodules.util.numpy_support import numpy_to_vtkIdTypeArray
    from vtkmodules.vtkCommonDataModel import vtkCellArray
    count, size = connectivity.shape
    cells = vtkCellArray()
    offsets = np.arange(0, size * count + 1, size, dtype=np.int64)
    flat = np.ascontiguousarray(connectivity, dtype=np.int64).ravel()
    keep += [offsets, flat]
    cells.SetData(numpy_to_vtkIdTypeArray(offsets, deep=False),
                  numpy_to_vtkIdTypeArray(flat, deep=False))
    return cells


def add_arrays(data, arrays, keep):
    from vtkmodules.util.numpy_support import numpy_to_vtk
    for name, values in arrays.items():
        keep.append(np.ascontiguousarray(values))
        array = numpy_to_vtk(keep[-1], deep=False)
        array.SetName(name)
        data.AddArray(array)


def write(writer, path, data):
    writer.SetFileName(path)
    writer.SetInputData(data)
    writer.SetCompressorTypeToLZ4()
    writer.SetDataModeToAppended()
    if writer.Write() != 1:
        raise Refusal(f"cannot write {path}")


def write_boundary_vtp(path, run, group_index):
    """One line cell per element with the cell data kind, potential, flux, element, loop,
    group (an index into the field data group_names, -1 for none; when there is a groups
    file), and h and u_inf where convection is prescribed."""
    from vtkmodules.vtkCommonCore import vtkStringArray
    from vtkmodules.vtkCommonDataModel import vtkPolyData
    from vtkmodules.vtkIOXML import vtkXMLPolyDataWriter

    keep = []
    poly = vtkPolyData()
    poly.SetPoints(vtk_points(run.nodes, keep))
    poly.SetLines(vtk_cells(run.ends - 1, keep))
    n = run.deck.n
    loop = np.zeros(n, dtype=np.int32)
    for k, members in enumerate(run.loops, 1):
        loop[members] = k
    arrays = {"kind": run.deck.kinds.astype(np.int32), "potential": run.potential,
              "flux": run.flux, "element": np.arange(1, n + 1, dtype=np.int32),
              "loop": loop}
    if group_index is not None:
        arrays["group"] = group_index
        names = vtkStringArray()
        names.SetName("group_names")
        for g in run.groups.groups:
            names.InsertNextValue(g.name)
        poly.GetFieldData().AddArray(names)
    if np.any(run.deck.kinds == deck_io.CONVECTION):
        convection = run.deck.kinds == deck_io.CONVECTION
        arrays["h"] = np.where(convection, run.deck.h, np.nan)
        arrays["u_inf"] = np.where(convection, run.deck.values, np.nan)
    add_arrays(poly.GetCellData(), arrays, keep)
    write(vtkXMLPolyDataWriter(), path, poly)
    del keep


def write_interior_vtu(path, interior):
    """The field points inside the region, then the boundary nodes, with the point data
    potential, on_boundary and field_point (the deck's number, 0 for a boundary node), as
    triangles (or as vertices when there are none)."""
    from vtkmodules.vtkCommonDataModel import vtkUnstructuredGrid
    from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridWriter
    VTK_VERTEX, VTK_TRIANGLE = 1, 5

    keep = []
    grid = vtkUnstructuredGrid()
    grid.SetPoints(vtk_points(interior.points, keep))
    if len(interior.triangles):
        grid.SetCells(VTK_TRIANGLE, vtk_cells(interior.triangles, keep))
    else:
        grid.SetCells(VTK_VERTEX, vtk_cells(np.arange(len(interior.points)).reshape(-1, 1),
                                            keep))
    add_arrays(grid.GetPointData(), {"potential": interior.potential,
                                     "on_boundary": interior.on_boundary,
                                     "field_point": interior.number.astype(np.int64)}, keep)
    write(vtkXMLUnstructuredGridWriter(), path, grid)
    del keep
