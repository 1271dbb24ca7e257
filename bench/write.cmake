# Writing beside Info-ZIP's zip (adding 10,000 small files and 200 MB, removing
# from a 200 MB archive, scaling of the FastSave add): run
# scripts/bench-write.sh. It needs only the ovrazip tool.
